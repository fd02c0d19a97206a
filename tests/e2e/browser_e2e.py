#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--serve in a real browser: headless Chromium, driven through its DevTools protocol, opens the
page while a scenario plays; at the end the picture it shows (the page's own pixels, at the
whole scale the window allows, letterboxed) equals --screenshot's PNG pixel for pixel, and a
script in the page that reads the WebSocket stream got every sample in order, exact.
Skips (77) only when no browser can be found.  Usage: browser_e2e.py path/to/glovescope"""
import base64, os, subprocess, sys, tempfile, time, urllib.request, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port, start, hand, f32, samples, scenario
from ws_client import WebSocket
from browser_common import find_browser, start_browser

binary = sys.argv[1]
browser = find_browser()
if not browser:
    print('no browser on PATH: skipped')
    sys.exit(77)
work = tempfile.mkdtemp()


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB/RGBA or palette PNG of any depth."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, plte = 8, b'', None
    while at < len(data):
        n = int.from_bytes(data[at:at + 4], 'big')
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b'IHDR':
            w, h = int.from_bytes(body[:4], 'big'), int.from_bytes(body[4:8], 'big')
            depth, colour = body[8], body[9]
        elif kind == b'PLTE':
            plte = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
    raw = zlib.decompress(idat)
    channels = {2: 3, 6: 4, 3: 1}[colour]
    bpp = max(1, channels * depth // 8)
    stride = (w * channels * depth + 7) // 8
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if colour == 3:
            per = 8 // depth
            idx = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                   for x in range(w)]
            rows.append([plte[i] for i in idx])
        else:
            rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(w)])
    return w, h, rows


rows_sent = samples(120)
port = free_port()
shot = os.path.join(work, 'end.png')
# Long enough at the start for the browser to open the page, and at the end to look at it.
text = scenario(rows_sent, lead_units=4000000, tail_units=4000000)
p = start(binary, text, port, '--screenshot', shot, workdir=work)

try:
    chrome, page = start_browser(browser, work, [
        '--force-device-scale-factor=1', '--window-size=1400,1150',
        '--host-resolver-rules=MAP evil.example 127.0.0.1'])
except RuntimeError as e:
    check(False, f'the browser offers its DevTools: {e}')
    sys.exit(1)
try:
    page.call('Page.navigate', url=f'http://127.0.0.1:{port}/')
    for _ in range(100):
        if page.eval('document.readyState') == 'complete':
            break
        time.sleep(0.05)
    # The test's own reader, in the page (so of its origin), collecting every message.
    page.eval('''window.got = []; new Promise((ok) => {
        const s = new WebSocket(`ws://${location.host}/stream`);
        s.onmessage = (m) => window.got.push(JSON.parse(m.data));
        s.onopen = () => ok(true); })''')
    want_n = len(rows_sent)
    for _ in range(400):
        if page.eval('window.got.filter((m) => m.type === "sample").length') >= want_n:
            break
        time.sleep(0.05)
    time.sleep(0.5)  # the last frame
    got = page.eval('window.got')
    view = page.eval('[innerWidth, innerHeight, document.title, '
                     'document.getElementById("status").textContent]')
    capture = base64.b64decode(page.call('Page.captureScreenshot', format='png')['data'])
    # A page of another site open in the same browser tries the stream: the socket never opens.
    # (evil.example is this machine too, by the browser's resolver rules: a site whose name was
    # made to point here.)  The same page served as this machine's (a sketch served locally)
    # reads it.
    other_port = free_port()
    other_dir = os.path.join(work, 'other')
    os.mkdir(other_dir)
    open(os.path.join(other_dir, 'index.html'), 'w').write('<!DOCTYPE html><title>other</title>')
    other = subprocess.Popen([sys.executable, '-m', 'http.server', str(other_port), '--bind',
                              '127.0.0.1', '--directory', other_dir],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(f'http://127.0.0.1:{other_port}/').read()
                break
            except OSError:
                time.sleep(0.05)
        def try_from(origin_host):
            page.call('Page.navigate', url=f'http://{origin_host}:{other_port}/')
            for _ in range(100):
                if page.eval('document.readyState === "complete" && document.title + location.hostname') == 'other' + origin_host:
                    break
                time.sleep(0.05)
            return page.eval(f'''new Promise((ok) => {{
                const s = new WebSocket('ws://127.0.0.1:{port}/stream');
                s.onmessage = () => ok('read the glove');
                s.onerror = () => ok('refused');
                setTimeout(() => ok('no answer'), 3000); }})''')
        foreign = try_from('evil.example')
        local = try_from('localhost')
    finally:
        other.terminate()
        other.wait(10)
finally:
    chrome.terminate()
    chrome.wait(10)
rc = p.wait(30)
check(rc == 0, f'glovescope ends well: {rc}')

got_samples = [m for m in got if m['type'] == 'sample']
check(len(got_samples) == want_n, f'the page got {len(got_samples)} samples of {want_n}')
for i, (m, b) in enumerate(zip(got_samples, rows_sent)):
    want = [v & 255 for v in b]
    if not (m['n'] == i + 1 and m['bytes'] == want and f32(m['x']) == hand(want[0]) and
            f32(m['y']) == hand(want[1]) and f32(m['z']) == hand(want[2])):
        check(False, f'sample {i + 1} in the page: {m}, sent {want}')
        break
check(view[2].startswith('glovescope') and view[2] == view[3] and 'sim' in view[2],
      f'the page shows the title: {view[2:]}')

check(foreign == 'refused', f'a page of another site reading the stream: {foreign}')
check(local == 'read the glove', f'a page served on this machine reading the stream: {local}')

w, h = view[0], view[1]
bar = 20  # the status line, above the picture
scale = max(1, min(w // 640, (h - bar) // 480))
x0, y0 = (w - 640 * scale) // 2, bar + (h - bar - 480 * scale) // 2
cw, ch, cap = png_pixels(capture)
sw, sh, want_px = png_pixels(open(shot, 'rb').read())
check((cw, ch) == (w, h) and (sw, sh) == (640, 480), f'sizes: capture {cw}x{ch}, window {w}x{h}')
check(scale >= 2, f'the picture is scaled up in a large window: {scale}')
bad = 0
for y in range(480):
    for x in range(640):
        if cap[y0 + y * scale][x0 + x * scale] != want_px[y][x] or \
           cap[y0 + y * scale + scale - 1][x0 + x * scale + scale - 1] != want_px[y][x]:
            bad += 1
check(bad == 0, f'{bad} pixels of the page differ from the screenshot')
bars = [cap[h - 1][0], cap[h - 1][w - 1], cap[y0 + 10][max(0, x0 - 1)], cap[bar // 2][w - 1]]
check(all(c == (0x30, 0x30, 0x30) for c in bars), f'dark grey bars around the picture: {bars}')
print('browser_e2e:', 'FAIL' if failures else 'ok')
sys.exit(1 if failures else 0)
