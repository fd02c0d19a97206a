# SPDX-License-Identifier: MIT
"""What the tests that drive headless Chromium share: finding it, starting it with a profile of
the test's own, and a page driven through its DevTools protocol."""
import json, os, shutil, subprocess, sys, threading, time, urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ws_client import WebSocket


def find_browser():
    return next((shutil.which(b) for b in ('chromium', 'chromium-browser', 'google-chrome')
                 if shutil.which(b)), None)


class DevTools:
    def __init__(self, url):
        self.ws = WebSocket('127.0.0.1', int(url.split(':')[2].split('/')[0]),
                            '/' + url.split('/', 3)[3], timeout=30)
        self.id = 0

    def call(self, method, **params):
        self.id += 1
        self.ws.send(json.dumps({'id': self.id, 'method': method, 'params': params}))
        while True:
            op, data = self.ws.recv()
            m = json.loads(data)
            if m.get('id') == self.id:
                if 'error' in m:
                    raise RuntimeError(m['error'])
                return m['result']

    def eval(self, expr):
        r = self.call('Runtime.evaluate', expression=expr, returnByValue=True, awaitPromise=True)
        return r['result'].get('value')

    def open(self, url):
        """Navigates and waits for the page to load."""
        self.call('Page.navigate', url=url)
        for _ in range(200):
            if self.eval('document.readyState === "complete" && location.href') == url:
                return True
            time.sleep(0.05)
        return False

    def until(self, expr, seconds):
        """Waits for expr to be true in the page; its last value."""
        t0 = time.time()
        while True:
            v = self.eval(expr)
            if v or time.time() - t0 > seconds:
                return v
            time.sleep(0.05)


def start_browser(browser, work, extra=()):
    """Headless Chromium with a profile in work, and the flags in extra: (its process, its
    page)."""
    flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             *extra, '--remote-debugging-port=0',
             f'--user-data-dir={os.path.join(work, "profile")}', 'about:blank']
    if os.geteuid() == 0:
        flags.insert(0, '--no-sandbox')
    chrome = subprocess.Popen([browser, *flags], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    url, t0 = None, time.time()
    while not url and time.time() - t0 < 30:
        line = chrome.stderr.readline()
        if line.startswith('DevTools listening on '):
            url = line.split(' ', 3)[3].strip()
    if not url:
        chrome.kill()
        raise RuntimeError('the browser offers no DevTools')
    # The rest of what it says is read and forgotten, so that it never waits on a full pipe.
    threading.Thread(target=chrome.stderr.read, daemon=True).start()
    debug_port = int(url.split(':')[2].split('/')[0])
    pages = json.load(urllib.request.urlopen(f'http://127.0.0.1:{debug_port}/json/list'))
    page = DevTools(next(t for t in pages if t['type'] == 'page')['webSocketDebuggerUrl'])
    page.call('Page.enable')
    return chrome, page


def stop_browser(chrome):
    chrome.terminate()
    try:
        chrome.wait(10)
    except subprocess.TimeoutExpired:
        chrome.kill()
        chrome.wait()
