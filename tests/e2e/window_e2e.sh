#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window on a virtual X server: what it shows against the program's own screenshot, at the
# scale it opens with and after resizes (letterboxed, scale 1); a key typed into it ends the
# program cleanly; the pointer steers the simulated glove and the title says so; a lost display
# ends the run as a hang-up; without a display, or with one that cannot be reached, the graphics
# start fails as it should.  Usage: window_e2e.sh path/to/glovescope
# Needs Xvfb, xdotool, xwd, xkill and xprop (Debian: xvfb xdotool x11-apps x11-utils), openbox
# and python3
# (standard library).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
xvfb_pid=
app_pid=
lost_xvfb=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null
  [ -n "$lost_xvfb" ] && kill "$lost_xvfb" 2> /dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
}

for tool in Xvfb xdotool xwd xkill xprop python3; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# --- Without a display: the graphics error and status 255 -------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$bin" --video window --unit-ns 0 \
  < /dev/null > "$dir/nodisplay.out" 2> "$dir/nodisplay.err"
rc=$?
[ $rc -eq 255 ] || fail "--video window without a display: status $rc, not 255"
[ -s "$dir/nodisplay.out" ] &&
  fail "--video window without a display: stdout is $(od -c "$dir/nodisplay.out" | head -3)"
# On stderr: the one line that says the way out, then the graphics error.
bgi() { printf '%s\n\nBGI Error: Graphics not initialized (use '\''initgraph'\'')\n\n' "$1"; }
want="glovescope: window: no display (DISPLAY and WAYLAND_DISPLAY are unset); set DISPLAY to one that answers, or run with --video headless"
bgi "$want" | cmp -s - "$dir/nodisplay.err" ||
  fail "--video window without a display says '$(cat "$dir/nodisplay.err")', not '$want'"

# --- A display that does not answer: named in the one line, then the same graphics error -------
for n in $(seq 199 -1 150); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=":$n" "$bin" --video window --unit-ns 0 \
  < /dev/null > "$dir/unreachable.out" 2> "$dir/unreachable.err"
rc=$?
[ $rc -eq 255 ] || fail "--video window on a display that does not answer: status $rc, not 255"
[ -s "$dir/unreachable.out" ] &&
  fail "--video window on a display that does not answer: stdout is $(od -c "$dir/unreachable.out" | head -3)"
want="glovescope: window: cannot connect to the display :$n; set DISPLAY to one that answers, or run with --video headless"
bgi "$want" | cmp -s - "$dir/unreachable.err" ||
  fail "--video window on a display that does not answer says '$(cat "$dir/unreachable.err")', not '$want'"

# --- A virtual X server ------------------------------------------------------------------------
# 1600 x 1200: the window opens at scale 2 (1280 x 960).  No window manager: the window is
# placed and sized exactly as asked.  start_xvfb sets started_pid and started_display; the server
# picks a free display itself (-displayfd), so that runs side by side never share one.
start_xvfb() {
  started_pid=
  started_display=
  rm -f "$dir/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$dir/xvfb.display" \
    > "$dir/xvfb.log" 2>&1 &
  started_pid=$!
  for _ in $(seq 200); do
    n=$(head -n 1 "$dir/xvfb.display" 2> /dev/null)
    [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$started_pid" 2> /dev/null || break
    sleep 0.05
  done
  if [ -n "$n" ] && kill -0 "$started_pid" 2> /dev/null; then
    started_display=":$n"
    return 0
  fi
  kill "$started_pid" 2> /dev/null
  started_pid=
  return 1
}
start_xvfb || { echo "FAIL: cannot start Xvfb"; cat "$dir/xvfb.log"; exit 1; }
xvfb_pid=$started_pid
export DISPLAY=$started_display
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# The comparer: a window dump (XWD, as xwd writes it) against the program's screenshot (an
# 8-bit palette PNG), with the picture centred at the largest whole scale that fits the window.
# Every window pixel must be exactly the screenshot pixel under it; the bars around it must be
# the window's dark grey (0x303030, platform/video/window_view.h), no colour of the picture.
cat > "$dir/compare.py" << 'EOF'
import struct, sys, zlib

def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: not a PNG')
    pos, idat, palette = 8, b'', None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or ctype != 3 or interlace:
                sys.exit(f'{path}: not an 8-bit palette PNG')
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
    raw, rows, prev = zlib.decompress(idat), [], bytearray(w)
    for y in range(h):
        f, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
        for x in range(w):
            a = line[x - 1] if x else 0
            b, c = prev[x], (prev[x - 1] if x else 0)
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([palette[i] for i in line])
        prev = line
    return w, h, rows

def read_xwd(path):
    data = open(path, 'rb').read()
    hdr = struct.unpack('>25I', data[:100])
    size, fmt, depth, w, h = hdr[0], hdr[2], hdr[3], hdr[4], hdr[5]
    order, bpp, bpl, ncolors = hdr[7], hdr[11], hdr[12], hdr[19]
    masks = hdr[14:17]
    if fmt != 2 or bpp != 32:
        sys.exit(f'{path}: not a 32-bit ZPixmap dump (format {fmt}, {bpp} bits)')
    start = size + 12 * ncolors
    end = '<' if order == 0 else '>'
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rgb_mask = masks[0] | masks[1] | masks[2]
    def row(y):
        v = struct.unpack_from(f'{end}{w}I', data, start + y * bpl)
        return [p & rgb_mask for p in v]
    def encode(c):
        return sum(((v << s) & m) for v, s, m in zip(c, shifts, masks))
    def decode(v):
        return tuple((v & m) >> s for m, s in zip(masks, shifts))
    return w, h, row, encode, decode

w, h, row, encode, decode = read_xwd(sys.argv[1])
sw, sh, shot = read_png(sys.argv[2])
want_scale = int(sys.argv[3]) if len(sys.argv) > 3 else 0
scale = max(1, min(w // sw, h // sh))
ox, oy = (w - sw * scale) // 2, (h - sh * scale) // 2
if want_scale and scale != want_scale:
    sys.exit(f'window {w}x{h} shows scale {scale}, expected {want_scale}')
colours = {c for r in shot for c in r}
bar = encode((0x30, 0x30, 0x30))
# What each window row should hold: the screenshot row under it, each pixel repeated `scale`
# times and placed at ox; the bars' grey outside.
def expected(y):
    py = y - oy
    if not 0 <= py < sh * scale:
        return [bar] * w
    src = [encode(c) for c in shot[py // scale] for _ in range(scale)]
    line = [bar] * max(0, ox) + src[max(0, -ox):]
    line = line[:w]
    return line + [bar] * (w - len(line))
bad = 0
for y in range(h):
    want, got = expected(y), row(y)
    if want == got:
        continue
    for x in range(w):
        if want[x] != got[x]:
            if bad < 5:
                px, py = x - ox, y - oy
                inside = 0 <= px < sw * scale and 0 <= py < sh * scale
                where = f'screen pixel {px // scale},{py // scale}' if inside else 'border'
                print(f'window pixel {x},{y} ({where}): {decode(got[x])}, expected {decode(want[x])}')
            bad += 1
if bad:
    sys.exit(f'{bad} window pixels differ (window {w}x{h}, scale {scale}, picture at {ox},{oy})')
if len(colours) < 2:
    sys.exit('the screenshot is blank: nothing to compare')
print(f'window {w}x{h}: scale {scale} at {ox},{oy}, {len(colours)} colours, identical')
EOF

# Dumps the window once it shows the last frame: $1 names the dump.  They are compared with
# the screenshot the program writes at exit.
dump_window() {
  sleep 0.5  # a few frames after the last change or resize
  xwd -silent -id "$win" -out "$dir/$1.xwd" || fail "$1: xwd failed"
}
# $1: the dump, $2: the scale the window should show.
compare_window() {
  [ -s "$dir/$1.xwd" ] || return
  if python3 "$dir/compare.py" "$dir/$1.xwd" "$dir/p.png" "$2" > "$dir/$1.cmp" 2>&1; then
    echo "$1: $(cat "$dir/$1.cmp")"
  else
    fail "$1: the window differs from the screenshot: $(cat "$dir/$1.cmp")"
  fi
}

# --- The window shows the screen; a key ends the program ---------------------------------------
# Thirty samples, then silence (the scenario does not end in a key, so the program runs on and
# its screen stays as the last sample left it).
for i in $(seq 30); do
  echo "sample $((i * 3 - 40)) $((25 - i * 2)) $((i - 10)) 0 0 255"
done > "$dir/s.txt"
"$bin" --video window --unit-ns 1000 --scenario "$dir/s.txt" --screenshot "$dir/p.png" \
  --trace "$dir/t.txt" < /dev/null > "$dir/out.txt" 2> "$dir/err.txt" &
app_pid=$!
win=$(timeout 20 xdotool search --sync --pid "$app_pid" 2> /dev/null | head -1)
if [ -z "$win" ]; then
  fail "no window appeared: $(cat "$dir/err.txt")"
  kill "$app_pid" 2> /dev/null
  wait "$app_pid" 2> /dev/null
  app_pid=
else
  sleep 1  # the scenario (30 samples, half a second) is over: the last frame is stable
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = 1280x960 ] || fail "the window opened at $geometry, not 1280x960 (scale 2)"
  dump_window scale2
  # A scenario moves the glove, not the mouse: the title names neither.
  name=$(xdotool getwindowname "$win")
  case $name in
    *mouse* | *"own motion"*) fail "the title of a scenario run is '$name'" ;;
    "glovescope "?*" sim "?*) ;;
    *) fail "the title is '$name'" ;;
  esac
  # Resized: letterboxed at scale 2, then at scale 1 (centred between the grey bars).
  xdotool windowsize "$win" 1400 1000
  dump_window letterbox2
  xdotool windowsize "$win" 700 500
  dump_window letterbox1
  xdotool windowsize "$win" 1280 960
  xdotool key --window "$win" Return
  await -t 5 ended "$app_pid"
  if kill -0 "$app_pid" 2> /dev/null; then
    fail "the program did not end on a key typed into the window"
    kill "$app_pid"
  fi
  wait "$app_pid"
  rc=$?
  app_pid=
  [ $rc -eq 0 ] || fail "ended with status $rc, not 0: $(cat "$dir/err.txt")"
  grep -q '^getch 13$' "$dir/t.txt" || fail "the trace has no 'getch 13' (Return)"
  last=$(grep '^port_write ' "$dir/t.txt" | tail -1)
  [ "$last" = "port_write 0x278 0x00" ] || fail "the last port write is '$last'"
  [ -s "$dir/p.png" ] || fail "no screenshot written at exit"
  compare_window scale2 2
  compare_window letterbox2 2
  compare_window letterbox1 1
fi

# --- The controls in --help: each row of the mouse's table ---------------------------------------
"$bin" --help > "$dir/help.txt"
help_rows=(
  "pointer|x and y: the box's centre follows it"
  "wheel|z: the box's size, 4 a notch"
  "left button|held: control code 4, clears the screen"
  "right button|held: control code 2, freezes the box"
  "middle button|held: control code 0, restarts the filters"
)
grep -q 'The mouse wears the simulated glove' "$dir/help.txt" || fail "--help does not say that the mouse wears the glove"
for row in "${help_rows[@]}"; do
  grep -qE "^  ${row%%|*} +${row#*|}\$" "$dir/help.txt" || fail "--help has no row '${row%%|*}  ${row#*|}'"
done

# The title until it ends in $1 (up to 5 s; it follows the pointer at once, the rate twice a
# second); fails with $2 otherwise.  Both of the window's names follow it: _NET_WM_NAME
# (getwindowname) and WM_NAME, which is all that xdotool search --name reads.
wait_title() {
  local name= found=
  for _ in $(seq 50); do
    name=$(xdotool getwindowname "$win" 2> /dev/null)
    found=$(xdotool search --name "^glovescope .* $1\$" 2> /dev/null)
    case $name in *" $1") [[ " $(echo $found) " == *" $win "* ]] && return 0 ;; esac
    sleep 0.1
  done
  fail "$2: the title is '$name'; by WM_NAME, $(xprop -id "$win" WM_NAME 2> /dev/null)"
}

# --- The pointer steers the simulated glove ----------------------------------------------------
# No scenario: the glove's own motion, replaced by the pointer's while it is over the picture,
# and the title says which.  At window pixel (640 + 2*2*20, 480 - 2*2*(-10)) of the 1280 x 960
# window: x 20, y -10; the left button held: control code 4; three wheel notches up: z 12.
# In a UTF-8 locale, where the title's dashes are not plain ASCII.
env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 "$bin" --video window --unit-ns 1000 --record "$dir/r.txt" \
  < /dev/null > /dev/null 2> "$dir/err2.txt" &
app_pid=$!
win=$(timeout 20 xdotool search --sync --pid "$app_pid" 2> /dev/null | head -1)
if [ -z "$win" ]; then
  fail "no window appeared for the pointer check: $(cat "$dir/err2.txt")"
else
  sleep 0.3
  xdotool mousemove 0 0  # off the window (it sits at 160,120)
  wait_title "own motion" "the pointer off the window"
  xdotool mousemove --window "$win" 720 520
  wait_title mouse "the pointer over the picture"
  sleep 0.2
  xdotool click --repeat 3 --delay 50 4
  xdotool mousedown 1
  sleep 0.5
  xdotool mouseup 1
  sleep 0.2
  xdotool windowsize "$win" 1400 1000  # the picture at 60,20: the pointer over the bar
  xdotool mousemove --window "$win" 30 500
  wait_title "own motion" "the pointer over the bar"
  xdotool key --window "$win" Escape
  await -t 5 ended "$app_pid"
  kill -0 "$app_pid" 2> /dev/null && { fail "the pointer run did not end on Escape"; kill "$app_pid"; }
  wait "$app_pid"
  rc=$?
  [ $rc -eq 0 ] || fail "the pointer run ended with status $rc: $(cat "$dir/err2.txt")"
  grep -qE '^sample 20 -10 12 .* (4|0x0?4)$' "$dir/r.txt" ||
    fail "no sample 20 -10 12 ... 4 recorded while steering: $(grep '^sample' "$dir/r.txt" | tail -3)"
  grep -qE '^sample 20 -10 12 .* (255|0xff)$' "$dir/r.txt" ||
    fail "no sample 20 -10 12 ... 255 recorded while steering without a button"
fi
app_pid=

# --- A lost display is a hang-up; a close asked for is a key ------------------------------------
# Each case on a server of its own: the way the window goes, the status, and the one line on
# stderr (@ stands for the display).  A lost display ends as SIGHUP does: the lines low (the
# trace's last write), the recording and the screenshot complete.
lost_cases=(
  "server|129|glovescope: lost the display @"
  "xkill|129|glovescope: lost the display @"
  "windowkill|129|glovescope: lost the display @"
  "windowclose|129|glovescope: lost the display @ (the window was destroyed)"
  "wm-delete|0|"
)
# WM_DELETE_WINDOW, as a window manager sends it when the user closes the window.
cat > "$dir/wm_delete.py" << 'EOF'
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong),
                ('message_type', ctypes.c_ulong), ('format', ctypes.c_int),
                ('data', ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(XEvent)]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit('cannot open the display')
e = XEvent()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, e.xclient.window, 0, 0, ctypes.byref(e))
x.XCloseDisplay(d)
EOF
for i in $(seq 5); do echo "sample $i $((-i)) $((i * 2)) 0 0 255"; done > "$dir/lost.txt"
for case in "${lost_cases[@]}"; do
  IFS='|' read -r how want_rc want_err <<< "$case"
  before=$failures
  if ! start_xvfb; then
    fail "$how: cannot start Xvfb"
    continue
  fi
  lost_xvfb=$started_pid
  d=$started_display
  rm -f "$dir/l.trace" "$dir/l.rec" "$dir/l.png"
  DISPLAY=$d "$bin" --video window --unit-ns 1000 --scenario "$dir/lost.txt" --trace "$dir/l.trace" \
    --record "$dir/l.rec" --screenshot "$dir/l.png" < /dev/null > /dev/null 2> "$dir/l.err" &
  app_pid=$!
  win=$(DISPLAY=$d timeout 20 xdotool search --sync --pid "$app_pid" 2> /dev/null | head -1)
  if [ -z "$win" ]; then
    fail "$how: no window appeared: $(cat "$dir/l.err")"
  else
    sleep 0.5  # the five samples are in
    case $how in
      server) kill "$lost_xvfb" ;;
      xkill) DISPLAY=$d xkill -id "$win" > /dev/null ;;
      windowkill) DISPLAY=$d xdotool windowkill "$win" ;;
      windowclose) DISPLAY=$d xdotool windowclose "$win" ;;
      wm-delete) DISPLAY=$d python3 "$dir/wm_delete.py" "$win" ;;
    esac
  fi
  await -t 5 ended "$app_pid"
  if kill -0 "$app_pid" 2> /dev/null; then
    fail "$how: the program runs on"
    kill -9 "$app_pid"
  fi
  wait "$app_pid"
  rc=$?
  app_pid=
  kill "$lost_xvfb" 2> /dev/null
  wait "$lost_xvfb" 2> /dev/null
  lost_xvfb=
  [ -n "$win" ] || continue
  [ "$rc" -eq "$want_rc" ] || fail "$how: status $rc, not $want_rc"
  want_err=${want_err//@/$d}
  [ "$(cat "$dir/l.err")" = "$want_err" ] || fail "$how: stderr is '$(cat "$dir/l.err")', not '$want_err'"
  last=$(grep '^port_write ' "$dir/l.trace" | tail -1)
  [ "$last" = "port_write 0x278 0x00" ] || fail "$how: the last port write is '$last'"
  [ -z "$(tail -c 1 "$dir/l.trace")" ] || fail "$how: the trace ends in the middle of a line"
  [ "$(grep -c '^sample ' "$dir/l.rec")" -eq 5 ] || fail "$how: the recording has not the five samples"
  [ -z "$(tail -c 1 "$dir/l.rec")" ] || fail "$how: the recording ends in the middle of a line"
  [ "$(tail -c 8 "$dir/l.png" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ] ||
    fail "$how: the screenshot does not end in its IEND chunk"
  if [ "$how" = wm-delete ]; then
    grep -q '^getch 27$' "$dir/l.trace" || fail "$how: the trace has no 'getch 27' (Escape)"
  fi
  [ $failures -eq $before ] &&
    echo "$how: status $rc${want_err:+, '$want_err'}, the lines low, the files complete"
done

# --- Under a window manager: what the user finds as the window opens -------------------------
# The window's icon is its own (checked before the manager starts: openbox sets one of its own
# on a window that has none); a key held from before the window opened is no key, and its
# repeats neither; a pointer that happens to lie where the window opens does not take the glove
# over until it moves.
wm_window() {  # starts the program with "$@", sets win
  "$bin" --video window "$@" --trace "$dir/w.trace" < /dev/null > /dev/null 2> "$dir/w.err" &
  app_pid=$!
  win=$(timeout 20 xdotool search --sync --pid "$app_pid" 2> /dev/null | head -1)
  [ -n "$win" ] || fail "under a window manager: no window appeared: $(cat "$dir/w.err")"
}
wm_end() {
  [ -n "$win" ] && xdotool key --window "$win" Escape
  await -t 5 ended "$app_pid"
  kill "$app_pid" 2> /dev/null
  wait "$app_pid"
  wm_rc=$?
  app_pid=
}
wm_window
if [ -n "$win" ]; then
  icon=$(xprop -id "$win" _NET_WM_ICON 2> /dev/null | head -1)
  [[ "$icon" == *"Icon (128 x 128)"* || "$icon" == *"Icon (48 x 48)"* ]] ||
    fail "the window has no icon of its own: '$icon'"
fi
wm_end
if command -v openbox > /dev/null; then
  openbox > "$dir/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
  xdotool mousemove 800 600  # where the window opens, centred
  xdotool keydown Return
  wm_window
  if [ -n "$win" ]; then
    sleep 1.5  # past the server's repeat delay: the held key repeats into the window
    xdotool keyup Return
    sleep 0.3
    kill -0 "$app_pid" 2> /dev/null ||
      fail "a key held from before the window opened ended the run: $(grep getch "$dir/w.trace")"
    name=$(xdotool getwindowname "$win")
    [[ "$name" == *"own motion" ]] || fail "a pointer that has not moved took the glove over: '$name'"
    xdotool mousemove 810 610
    sleep 0.8
    name=$(xdotool getwindowname "$win")
    [[ "$name" == *"mouse" ]] || fail "a pointer moved over the picture did not take the glove: '$name'"
  fi
  wm_end
  [ "$wm_rc" -eq 0 ] || fail "under a window manager: status $wm_rc"
  grep -qx 'getch 27' "$dir/w.trace" || fail "under a window manager: the run did not end on Escape"
  [ "$(grep -c '^getch' "$dir/w.trace")" -eq 1 ] || fail "under a window manager: keys $(grep getch "$dir/w.trace" | tr '\n' ' ')"
  kill "$wm_pid" 2> /dev/null
  wait "$wm_pid" 2> /dev/null
  echo "window manager: no key from before, the pointer takes over once it moves"
else
  fail "openbox is not installed (Debian: openbox)"
fi

finish window_e2e "all passed"
