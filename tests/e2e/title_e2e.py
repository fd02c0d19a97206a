#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The title sent to the served page is valid UTF-8 whatever it carries: an OSC receiver whose
path has bytes that are not UTF-8, and seven more with names in é, long enough that the title is
cut.  A plain reader of /picture finds every text message valid UTF-8, the bytes escaped and every
é whole; headless Chromium, which drops a socket at the first message that is not, keeps the
page's socket and shows the title (that part skipped when no browser can be found).
Usage: title_e2e.py path/to/glovescope"""
import os, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port, samples, scenario
from ws_client import WebSocket
from browser_common import find_browser, start_browser, stop_browser

binary = sys.argv[1]
work = tempfile.mkdtemp()
browser = find_browser()


def run(port):
    """glovescope serving on port, with the receivers nobody listens on: every sample to them is
    dropped, and the title names them."""
    scen = os.path.join(work, f'{port}.scenario')
    with open(scen, 'w') as f:
        f.write(scenario(samples(200), lead_units=300000, tail_units=0, between='wait 40000'))
    sends = [b'--send', b'osc.unix://' + os.fsencode(work) + b'/\xff\xfe']
    for i in range(7):
        sends += [b'--send', b'osc.unix://' + os.fsencode(work) + ('/' + 'é' * (9 + i)).encode()]
    p = subprocess.Popen([binary, '--video', 'headless', '--scenario', scen, '--serve', str(port),
                          *sends], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            return p, WebSocket('127.0.0.1', port, '/picture')
        except OSError:
            time.sleep(0.02)
    raise RuntimeError('glovescope never listened')


# A plain reader: every text message it gets.
port = free_port()
p, ws = run(port)
texts, bad = [], []
try:
    while True:
        op, data = ws.recv()
        if op == 8:
            break
        if op == 1:
            try:
                texts.append(data.decode('utf-8', 'strict'))
            except UnicodeDecodeError as e:
                bad.append((data, str(e)))
except (EOFError, OSError):
    pass
p.wait(30)
check(not bad, f'{len(bad)} text messages not UTF-8, the first: {bad[:1]}')
check(any('\\xFF\\xFE dropped' in t for t in texts + [b.decode("latin-1") for b, _ in bad]),
      f'the path\'s bytes shown escaped: {texts[-1:]}')
check(any('é' * 9 in t for t in texts), f'the names in é shown: {texts[-1:]}')
check(len(texts) >= 4, f'titles: {len(texts)}')

if not browser:
    print('no browser on PATH: the page in a browser skipped')
else:
    port = free_port()
    chrome, page = start_browser(browser, work)
    try:
        p, probe = run(port)
        probe.close()
        check(page.open(f'http://127.0.0.1:{port}/'), 'the page opens')
        # Every status the page shows, as it shows it.
        page.eval('''window.seen = [];
            new MutationObserver(() => window.seen.push(
                document.getElementById('status').textContent)).observe(
                document.getElementById('status'), {childList: true, characterData: true,
                                                    subtree: true}); true''')
        page.until('window.seen.filter((s) => s.includes("OSC:")).length >= 6', 20)
        seen = page.eval('window.seen')
        p.wait(30)
    finally:
        stop_browser(chrome)
    check(not any('not running' in s for s in seen), f'the page lost the socket: {seen}')
    check(any('\\xFF\\xFE dropped' in s and 'é' * 9 in s for s in seen),
          f'the page shows the title: {seen[-1:]}')

print('title_e2e:', 'FAIL' if failures else 'ok')
sys.exit(1 if failures else 0)
