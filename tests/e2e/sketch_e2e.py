#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The browser sketch of docs/streaming.md, as the doc gives it, in headless Chromium: served by
python3 -m http.server and opened at the address it prints (http://0.0.0.0:PORT/), it reads the
glove; it notices glovescope stopping, and reads the glove again when glovescope starts again.
Skips (77) only when no browser can be found.
Usage: sketch_e2e.py path/to/glovescope path/to/docs/streaming.md"""
import os, subprocess, sys, tempfile, time, urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port, start, scenario
from browser_common import find_browser, start_browser, stop_browser

binary, doc = sys.argv[1], sys.argv[2]
browser = find_browser()
if not browser:
    print('no browser on PATH: skipped')
    sys.exit(77)
work = tempfile.mkdtemp()

# The sketch: the first indented block after its heading.
lines = open(doc, encoding='utf-8').read().split('\n')
at = next(i for i, line in enumerate(lines) if line.startswith('### A sketch'))
while not lines[at].startswith('    '):
    at += 1
sketch = []
while at < len(lines) and (lines[at].startswith('    ') or not lines[at].strip()):
    sketch.append(lines[at][4:])
    at += 1
sketch = '\n'.join(sketch).strip() + '\n'
check('ws://localhost:8080/stream' in sketch, f'the sketch reads the stream: {sketch}')

port = free_port()
site = os.path.join(work, 'site')
os.mkdir(site)
open(os.path.join(site, 'sketch.js'), 'w').write(
    sketch.replace('ws://localhost:8080/', f'ws://localhost:{port}/'))
# What the sketch calls of p5.js, which is not fetched here: drawing nothing.
open(os.path.join(site, 'index.html'), 'w').write(
    '<!DOCTYPE html><title>sketch</title>\n'
    '<script>function createCanvas() {} function background() {} function circle() {}</script>\n'
    '<script src="sketch.js"></script>\n')
site_port = free_port()
server = subprocess.Popen([sys.executable, '-m', 'http.server', str(site_port), '--bind',
                           '0.0.0.0', '--directory', site],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(100):
    try:
        urllib.request.urlopen(f'http://127.0.0.1:{site_port}/').read()
        break
    except OSError:
        time.sleep(0.05)


def glovescope(x):
    """A run whose samples all have x as their first byte, for about three seconds."""
    rows = [[x, 2, 3, 0, 0, 1]] * 60
    return start(binary, scenario(rows, lead_units=300000, tail_units=0, between='wait 50000'),
                 port, workdir=work)


chrome, page = start_browser(browser, work)
try:
    check(page.open(f'http://0.0.0.0:{site_port}/'), 'the sketch opens at the address printed')
    first = glovescope(10)
    check(page.until('up && hand.bytes && hand.bytes[0] === 10', 20),
          'the sketch reads the glove')
    first.wait(30)
    check(page.until('!up', 10), 'the sketch notices glovescope stopping')
    second = glovescope(99)
    check(page.until('up && hand.bytes && hand.bytes[0] === 99', 20),
          'the sketch reads the glove again when glovescope starts again')
    second.wait(30)
finally:
    stop_browser(chrome)
    server.terminate()
    server.wait(10)

print('sketch_e2e:', 'FAIL' if failures else 'ok')
sys.exit(1 if failures else 0)
