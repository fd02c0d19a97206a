#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Holds what real clients read of the input device against what the run received and showed:
# the samples of --record (the raw bytes), the x and y the strip chart drew in --trace (the
# values the screen shows), and where the glove stopped answering.  From those it works out
# every frame the device must have sent, and compares, exactly:
#   evdev     every event of every frame (python3-evdev's reading)
#   jstest    every axis and button event on /dev/input/jsN, through joydev's scaling
#   sdl       SDL2's joystick and game-controller events
# Usage: input_check.py FORM REC TRACE STOPS [evdev=FILE] [jstest=FILE] [sdl=FILE] [mapped=FILE]
#   STOPS: how many times the scenario has the glove stop answering (go quiet for 100 ms)
import json
import re
import sys

FORM, REC, TRACE, STOPS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
QUIET = 100000  # the delay units (of 1 us) without a sample after which the device lets go
files = dict(a.split("=", 1) for a in sys.argv[5:])
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def s8(v):
    v = int(v, 0) & 0xFF
    return v - 256 if v > 127 else v


raw, stopped, waited = [], set(), 0
for line in open(REC):
    w = line.split()
    if w and w[0] == "wait":
        waited = int(w[1])
    if w and w[0] == "sample":
        if waited > QUIET and raw:
            stopped.add(len(raw))
        waited = 0
        raw.append([s8(w[1]), s8(w[2]), s8(w[3]), int(w[4], 0) & 0xFF, int(w[5], 0) & 0xFF, int(w[6], 0) & 0xFF])

# The strip chart: per sample, x as a white dash and y as a light-red one, 2 pixels a step
# about row 240.
shown, colour = [], None
for line in open(TRACE):
    w = line.split()
    if w[0] == "setcolor":
        colour = int(w[1])
    elif w[0] == "line" and w[2] == w[4] and int(w[3]) == int(w[1]) + 1:
        v = (240 - int(w[2])) // 2
        if colour == 15:
            shown.append([v, None])
        elif colour == 12:
            shown[-1][1] = v
if len(stopped) != STOPS:
    fail("the glove stopped answering before samples %s, not %d times" % (sorted(stopped), STOPS))
if len(shown) != len(raw) or not raw:
    fail("%d samples recorded, %d drawn" % (len(raw), len(shown)))
    sys.exit(1)

EV_KEY, EV_ABS = 1, 3
if FORM == "joystick":
    # (code, neutral) in the order the device lists them; the buttons after.
    axes = [(0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 128), (6, 128)]
    keys = [(0x130, 4), (0x131, 2), (0x133, 0), (0x134, None)]

    def values(r, s):
        return [s[0], s[1], r[2], r[0], r[1], r[3], r[4]]
else:
    axes = [(0, None), (1, None)]
    keys = [(0x110, 4), (0x111, 2), (0x112, 0)]

    def values(r, s):
        return [s[0] + 128, 127 - s[1]]


def pressed(code, k):
    if k is not None:
        return int(code == k)
    return int(code != 0xFF and code not in [c for _, c in keys if c is not None])


def frames_wanted():
    state = [n if n is not None else 128 for _, n in axes] + [0] * len(keys)
    out, states = [], []

    def put(want):
        ev = []
        for i, v in enumerate(want):
            if v != state[i]:
                ev.append([EV_ABS, axes[i][0], v] if i < len(axes) else [EV_KEY, keys[i - len(axes)][0], v])
                state[i] = v
        if ev:  # the input core passes on no empty frame
            out.append(ev)
        states.append(list(state))

    for i, (r, s) in enumerate(zip(raw, shown)):
        if i in stopped:  # the glove stopped answering: the neutral state
            put([n if n is not None else state[j] for j, (_, n) in enumerate(axes)] + [0] * len(keys))
        put(values(r, s) + [pressed(r[5], k) for _, k in keys])
    # the device destroyed at the end: the input core lets go of the buttons still held
    put(state[: len(axes)] + [0] * len(keys))
    return out, states


want, states = frames_wanted()
# the values each axis and button takes in turn, repeats left out: what an event-per-change
# client (joydev, SDL) reports
def changes(column, start):
    seq, last = [], start
    for st in states:
        if st[column] != last:
            seq.append(st[column])
            last = st[column]
    return seq


if "evdev" in files:
    lines = [json.loads(l) for l in open(files["evdev"])]
    head = lines[0]
    if "error" in head:
        fail("evdev: " + head["error"])
    else:
        product = 1 if FORM == "joystick" else 2
        if head["id"] != [6, 0x676C, product, 1]:
            fail("evdev: bus, vendor, product, version %s" % head["id"])
        at_open = [head["abs"][str(c)][0] for c, _ in axes]
        if at_open != [n if n is not None else 128 for _, n in axes] or head["pressed"]:
            fail("evdev: not neutral when opened (the reader came late?): %s %s" % (at_open, head["pressed"]))
        if sorted(head["keys"]) != sorted(k for k, _ in keys):
            fail("evdev: buttons %s" % head["keys"])
        got = [l["events"] for l in lines[1:] if "syn" in l]
        if any(l.get("syn") != 0 for l in lines[1:] if "syn" in l):
            fail("evdev: a frame that did not end in SYN_REPORT (events dropped?)")
        if got != want:
            for i, (g, w) in enumerate(zip(got, want)):
                if g != w:
                    fail("evdev: frame %d is %s, wanted %s" % (i, g, w))
                    break
            fail("evdev: %d frames, wanted %d; the last ones %s, wanted %s" % (len(got), len(want), got[-3:], want[-3:]))
        if "gone" not in lines[-1]:
            fail("evdev: the device did not go away")
        print("evdev: %d frames of %d samples compared" % (len(got), len(raw)))


def joydev(v, lo, hi):  # drivers/input/joydev.c's correction with flat 0
    t = int((lo + hi) / 2)  # C's division, towards 0
    c = (1 << 29) // ((hi - lo) // 2)
    r = (c * (v - t)) >> 14
    return max(-32767, min(32767, r))


if "jstest" in files:
    ranges = [(-128, 127)] * 5 + [(0, 255)] * 2
    got_axes, got_buttons, init = {}, {}, {}
    for line in open(files["jstest"]):
        m = re.match(r"Event: type (\d+), time -?\d+, number (\d+), value (-?\d+)", line)
        if not m:
            continue
        t, n, v = map(int, m.groups())
        if t & 0x80:
            init[(t & 3, n)] = v
        elif t == 2:
            got_axes.setdefault(n, []).append(v)
        elif t == 1:
            got_buttons.setdefault(n, []).append(v)
    if not init:
        fail("jstest: nothing read: %s" % open(files["jstest"]).read()[:300])
    for i, (lo, hi) in enumerate(ranges):
        w = []
        for v in changes(i, axes[i][1]):
            if joydev(v, lo, hi) != (w[-1] if w else joydev(axes[i][1], lo, hi)):
                w.append(joydev(v, lo, hi))
        g = got_axes.get(i, [])
        # joydev may tell the axes centred as the device goes away
        if len(g) == len(w) + 1 and g[-1] == 0:
            g = g[:-1]
        if g != w:
            fail("jstest: axis %d went %s, wanted %s" % (i, g, w))
    for b in range(len(keys)):
        w = changes(len(axes) + b, 0)
        if got_buttons.get(b, []) != w:
            fail("jstest: button %d went %s, wanted %s" % (b, got_buttons.get(b, []), w))
    print("jstest: %d axes and %d buttons compared" % (len(ranges), len(keys)))


def follows(name, got, shown_seq, sign):
    # The same steps in the same order, each shown value always the same SDL value, larger
    # values larger (or smaller, inverted), and within one step of SDL's linear scaling.
    # SDL tells the state it found at open as a first event, and recentres when the device
    # goes away
    if len(got) > len(shown_seq) and abs(got[0]) <= 300:
        got = got[1:]
    while len(got) > len(shown_seq) and abs(got[-1]) <= 300:
        got = got[:-1]
    if len(got) != len(shown_seq):
        fail("%s: %d changes, wanted %d (%s vs %s)" % (name, len(got), len(shown_seq), got, shown_seq))
        return
    seen = {}
    for g, s in zip(got, shown_seq):
        if seen.setdefault(s, g) != g:
            fail("%s: shown %d is SDL %d and %d" % (name, s, seen[s], g))
            return
        lin = ((s + 128) * 65535) // 255 - 32768
        if abs(sign * g - lin) > 300:
            fail("%s: shown %d is SDL %d, not about %d" % (name, s, g, sign * lin))
            return
    keys_ = sorted(seen)
    vals = [seen[k] * sign for k in keys_]
    if vals != sorted(vals):
        fail("%s: SDL values not in the order of the shown ones" % name)


def sdl_check(label, path, mapped):
    lines = open(path).read().splitlines()
    head = [l for l in lines if l.startswith("joystick ")]
    if not head:
        fail("%s: SDL saw no joystick: %s" % (label, lines[:5]))
        return
    print("%s: %s" % (label, head[0]))
    if "axes 7 buttons 4 hats 0" not in head[0]:
        fail("%s: %s" % (label, head[0]))
    at_open = [l for l in lines if l.startswith("at open ")]
    if not at_open or any(abs(int(v)) > 300 for v in at_open[0].split()[2:]):
        fail("%s: not at rest when SDL opened it (the probe came late?): %s" % (label, at_open))
    ja = {}
    jb = {}
    ca = {}
    cb = {}
    for l in lines:
        w = l.split()
        if w[:2] == ["j", "axis"]:
            ja.setdefault(int(w[2]), []).append(int(w[3]))
        elif w[:2] == ["j", "button"]:
            jb.setdefault(int(w[2]), []).append(int(w[3]))
        elif w[:2] == ["c", "axis"]:
            ca.setdefault(w[2], []).append(int(w[3]))
        elif w[:2] == ["c", "button"]:
            cb.setdefault(w[2], []).append(int(w[3]))
    follows(label + " joystick x", ja.get(0, []), changes(0, 0), 1)
    follows(label + " joystick y", ja.get(1, []), changes(1, 0), 1)
    for b in range(4):
        if jb.get(b, []) != changes(7 + b, 0):
            fail("%s: joystick button %d went %s, wanted %s" % (label, b, jb.get(b, []), changes(7 + b, 0)))
    pad = [l for l in lines if l.startswith("gamepad ")]
    if not pad:
        fail("%s: SDL made no gamepad of it" % label)
    else:
        print("%s: %s" % (label, pad[0]))
        # docs/input.md's table of what SDL makes of the device without the mapping file
        guess = "a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:a2,righttrigger:a5,"
        if not mapped and guess not in pad[0]:
            fail("%s: SDL's own mapping is not docs/input.md's: %s" % (label, pad[0]))
        follows(label + " gamepad leftx", ca.get("leftx", []), changes(0, 0), 1)
        # the mapping puts the hand up as the stick pushed forward, as games expect
        follows(label + " gamepad lefty", ca.get("lefty", []), changes(1, 0), -1 if mapped else 1)
        if mapped:
            for name, col in (("a", 7), ("b", 8), ("x", 9), ("y", 10)):
                if cb.get(name, []) != changes(col, 0):
                    fail("%s: gamepad button %s went %s, wanted %s" % (label, name, cb.get(name, []), changes(col, 0)))
    if lines[-1] != "removed":
        fail("%s: SDL did not see the device go: %s" % (label, lines[-1:]))


if "sdl" in files:
    sdl_check("SDL", files["sdl"], False)
if "mapped" in files:
    sdl_check("SDL with the mapping", files["mapped"], True)

sys.exit(1 if failures else 0)
