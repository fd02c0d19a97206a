#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A bounded fuzzer of --serve: threads that send, for SECONDS, requests made from a grammar of
methods, paths, headers and bodies (pipelined several to a write, split across writes, bytes
mangled) and WebSocket frames of every kind after a real upgrade; while a canary reader takes
the stream (every sample, in order, none missing) and a probe asks for the page every second
(the server must go on answering).  Then the run's trace against the same run without --serve,
byte for byte, its exit status and its standard error (a sanitizer's report fails it).  What
was sent last before a failure is written beside the run.
Usage: serve_fuzz.py path/to/glovescope [SECONDS] [SEED]"""
import json, os, random, socket, struct, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port
from ws_client import WebSocket

binary = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
work = tempfile.mkdtemp()
workers = 6
print(f'serve_fuzz: {seconds:.0f} s, seed {seed}, in {work}')

# A sample every 20 ms at 1 us a unit, for the fuzzing and some seconds more.
count = int((seconds + 4) * 50)
lines = ['wait 1000000']
for i in range(count):
    lines += [f'sample {i % 251} {(i * 7) % 256} {(i * 13) % 256} 0 0 1', 'wait 20000']
lines += ['wait 1500000', 'key', '']
scen = os.path.join(work, 'fuzz.scenario')
open(scen, 'w').write('\n'.join(lines))
common = [binary, '--video', 'headless', '--scenario', scen]

port = free_port()
err = open(os.path.join(work, 'served.err'), 'w+')
run = subprocess.Popen(common + ['--unit-ns', '1000', '--trace', os.path.join(work, 'served.trace'),
                                 '--serve', str(port)], stdout=subprocess.DEVNULL, stderr=err)
for _ in range(500):
    try:
        socket.create_connection(('127.0.0.1', port), timeout=1).close()
        break
    except OSError:
        time.sleep(0.02)
host = f'127.0.0.1:{port}'.encode()

# --- the grammar -------------------------------------------------------------------------------
METHODS = [b'GET', b'GET', b'GET', b'POST', b'PUT', b'HEAD', b'OPTIONS', b'DELETE', b'PATCH',
           b'CONNECT', b'TRACE', b'get', b'G', b'', b'GET GET']
PATHS = [b'/', b'/page.js', b'/stream', b'/picture', b'/index.html', b'/..', b'/%2e%2e/',
         b'//', b'*', b'http://evil.example/', b'/?a=b', b'/#x', b'/%00', b'/\xff\xfe',
         b'/stream?x', b'']
VERSIONS = [b'HTTP/1.1', b'HTTP/1.1', b'HTTP/1.0', b'HTTP/2.0', b'HTTP/0.9', b'HTTP/1.1 x', b'']


def rand_bytes(r, n):
    return bytes(r.randrange(256) for _ in range(n))


def header(r):
    k = r.randrange(16)
    if k == 0:
        return b'Host: ' + r.choice([host, b'evil.example', b'[::1', b'127.0.0.1:0', b'', host * 40])
    if k == 1:
        return b'Origin: ' + r.choice([b'http://' + host, b'null', b'http://evil.example', b'x'])
    if k == 2:
        return b'Content-Length: ' + r.choice([b'0', b'1', b'5', b'-1', b'99999999999999999999',
                                               b'1, 2', b' 3', b'abc'])
    if k == 3:
        return b'Transfer-Encoding: ' + r.choice([b'chunked', b'gzip, chunked', b'identity', b'x'])
    if k == 4:
        return b'Connection: ' + r.choice([b'close', b'keep-alive', b'Upgrade', b'upgrade, close'])
    if k == 5:
        return b'Upgrade: ' + r.choice([b'websocket', b'WebSocket', b'h2c', b''])
    if k == 6:
        return b'Sec-WebSocket-Key: ' + r.choice([b'dGhlIHNhbXBsZSBub25jZQ==', b'', b'x' * 300])
    if k == 7:
        return b'Sec-WebSocket-Version: ' + r.choice([b'13', b'8', b'0', b'999'])
    if k == 8:
        return b'X-' + rand_bytes(r, r.randrange(1, 8)) + b': ' + b'a' * r.choice([1, 100, 5000])
    if k == 9:
        return b'Expect: 100-continue'
    if k == 10:
        return b' folded continuation'
    if k == 11:
        return rand_bytes(r, r.randrange(1, 40))
    if k == 12:
        return b'Sec-WebSocket-Protocol: ' + r.choice([b'glovescope', b'x', b'a,' * 100])
    if k == 13:
        return b'Cookie: ' + b'c=' + b'v' * r.choice([1, 3000])
    if k == 14:
        return b'Range: bytes=0-1'
    return b'Host: ' + host


def request(r):
    m, path, v = r.choice(METHODS), r.choice(PATHS), r.choice(VERSIONS)
    heads = [b'Host: ' + host] if r.random() < 0.8 else []
    if r.random() < 0.3:
        heads += [b'Upgrade: websocket', b'Connection: Upgrade',
                  b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', b'Sec-WebSocket-Version: 13']
    heads += [header(r) for _ in range(r.randrange(4))]
    r.shuffle(heads)
    eol = r.choice([b'\r\n'] * 8 + [b'\n', b'\r'])
    body = b''
    if r.random() < 0.3:
        body = rand_bytes(r, r.choice([0, 1, 5, 100, 3000]))
        if r.random() < 0.3:
            body = b'%x\r\n' % len(body) + body + b'\r\n0\r\n\r\n'
    return m + b' ' + path + b' ' + v + eol + eol.join(heads) + eol + eol + body


def mangle(r, data):
    data = bytearray(data)
    for _ in range(r.randrange(1, 4)):
        if not data:
            break
        k, at = r.randrange(4), r.randrange(len(data))
        if k == 0:
            data[at] = r.randrange(256)
        elif k == 1:
            data[at:at] = r.choice([b'\r\n', b'\0', b'\r\n\r\n', b' ', b':'])
        elif k == 2:
            del data[at:at + r.randrange(1, 10)]
        else:
            data = data[:at]
    return bytes(data)


def frame(r):
    op = r.choice([0, 1, 2, 8, 9, 10, 3, 11, 15])
    fin = r.random() < 0.8
    n = r.choice([0, 1, 2, 10, 125, 126, 200, 1024, 1025, 70000])
    payload = rand_bytes(r, min(n, 2000)) + b'\0' * max(0, n - 2000)
    if op == 8 and r.random() < 0.7:
        payload = struct.pack('>H', r.choice([1000, 1001, 1002, 1005, 1006, 1009, 0, 65535, 2999]))
        payload += rand_bytes(r, r.randrange(4))
    b0 = (0x80 if fin else 0) | op | (r.choice([0, 0, 0, 0x40, 0x70]))
    masked = r.random() < 0.9
    claimed = len(payload) if r.random() < 0.9 else r.choice([0, 5, 126, 2 ** 40])
    if claimed < 126:
        head = bytes([b0, (0x80 if masked else 0) | claimed])
    elif claimed < 65536:
        head = bytes([b0, (0x80 if masked else 0) | 126]) + struct.pack('>H', claimed)
    else:
        head = bytes([b0, (0x80 if masked else 0) | 127]) + struct.pack('>Q', claimed)
    if masked:
        mask = rand_bytes(r, 4)
        head += mask
        payload = bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
    return head + payload


def with_body(r):
    """A request of a method that carries a body, its body whole, in part or not yet sent."""
    m = r.choice([b'POST', b'PUT', b'PATCH', b'DELETE', b'GET'])
    n = r.choice([1, 2, 10, 100])
    if r.random() < 0.7:
        head = b'Content-Length: %d' % n
        body = b'x' * r.choice([0, 1, n // 2, n])
    else:
        head = b'Transfer-Encoding: chunked'
        body = r.choice([b'', b'1\r\n', b'1\r\nx\r\n', b'1\r\nx\r\n0\r\n\r\n'])
    return m + b' ' + r.choice([b'/', b'/page.js', b'/x']) + b' HTTP/1.1\r\nHost: ' + host + \
        b'\r\n' + head + b'\r\n\r\n' + body


def case(r):
    """One connection's writes, and whether it upgrades first."""
    k = r.randrange(12)
    if k >= 10:  # a real request of the page, then pipelined behind it requests with bodies
        page = b'GET ' + r.choice([b'/', b'/page.js']) + b' HTTP/1.1\r\nHost: ' + host + b'\r\n\r\n'
        rest = [r.choice([page, with_body(r)]) for _ in range(r.randrange(1, 3))] + [with_body(r)]
        if r.random() < 0.5:
            return False, [page + b''.join(rest)]
        return False, [page] + rest
    if k < 4:  # requests pipelined in one write, perhaps mangled
        data = b''.join(request(r) for _ in range(r.randrange(1, 5)))
        if r.random() < 0.4:
            data = mangle(r, data)
        return False, [data]
    if k < 6:  # the same split across writes
        data = b''.join(request(r) for _ in range(r.randrange(1, 4)))
        cuts = sorted(r.randrange(len(data) + 1) for _ in range(r.randrange(1, 5)))
        return False, [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
    if k < 9:  # frames after a real upgrade, perhaps with a request pipelined behind them
        frames = [frame(r) for _ in range(r.randrange(1, 6))]
        if r.random() < 0.2:
            frames.append(request(r))
        return True, frames
    return False, [rand_bytes(r, r.randrange(1, 500))]


# --- the workers, the canary and the probe -----------------------------------------------------
stop = threading.Event()
last_sent = {}  # worker -> its last case, for a failure
sent = [0]
lock = threading.Lock()


def worker(k):
    r = random.Random(seed * 100 + k)
    while not stop.is_set():
        up, writes = case(r)
        last_sent[k] = (up, writes)
        try:
            if up:
                ws = WebSocket('127.0.0.1', port, r.choice(['/stream', '/picture']), timeout=3)
                s = ws.sock
            else:
                s = socket.create_connection(('127.0.0.1', port), timeout=3)
            for w in writes:
                s.sendall(w)
                if r.random() < 0.3:
                    time.sleep(r.random() * 0.05)
            s.settimeout(0.05)
            until = time.time() + (0.1 if r.random() < 0.8 else 1)  # a stream never ends
            try:
                while s.recv(65536) and time.time() < until:
                    pass
            except OSError:
                pass
            if r.random() < 0.3:  # ended with a reset
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            s.close()
        except Exception:
            pass  # refused, reset, closed: all answers
        with lock:
            sent[0] += 1


canary = {'samples': [], 'link': [], 'error': None}


def read_canary():
    try:
        ws = WebSocket('127.0.0.1', port, '/stream', timeout=30)
        while True:
            op, data = ws.recv()
            if op == 8:
                break
            m = json.loads(data)
            (canary['samples'] if m['type'] == 'sample' else canary['link']).append(m)
    except EOFError:
        pass
    except Exception as e:
        canary['error'] = repr(e)


stuck = []


def probe():
    while not stop.is_set():
        t0 = time.time()
        try:
            s = socket.create_connection(('127.0.0.1', port), timeout=10)
            s.sendall(b'GET / HTTP/1.1\r\nHost: ' + host + b'\r\n\r\n')
            got = s.recv(20)
            s.close()
            if not got.startswith(b'HTTP/1.1 200'):
                raise OSError(f'answered {got!r}')
        except OSError as e:
            stuck.append((round(t0 - start_time, 1), repr(e), dict(last_sent)))
        stop.wait(1)


start_time = time.time()
reader = threading.Thread(target=read_canary)
reader.start()
threads = [threading.Thread(target=worker, args=(k,)) for k in range(workers)]
threads.append(threading.Thread(target=probe))
for t in threads:
    t.start()
stop.wait(seconds)
stop.set()
for t in threads:
    t.join(30)
print(f'serve_fuzz: {sent[0]} connections')
if stuck:
    check(False, f'the server stopped answering {len(stuck)} times, first at {stuck[0][0]} s: '
          f'{stuck[0][1]}')
    with open(os.path.join(work, 'stuck.txt'), 'w') as f:
        for t, why, cases in stuck:
            f.write(f'{t} s: {why}\n')
            for k, (up, writes) in cases.items():
                f.write(f'  worker {k}, upgraded first: {up}: {writes!r}\n')

try:
    rc = run.wait(seconds + 120)
except subprocess.TimeoutExpired:
    run.kill()
    rc = run.wait()
reader.join(30)
err.seek(0)
text = err.read()
check(rc == 0, f'the fuzzed run ends well: status {rc}')
check('Sanitizer' not in text and 'runtime error' not in text, f'no sanitizer report: {text[-3000:]}')
check(canary['error'] is None, f'the canary reader: {canary["error"]}')
ns = [m['n'] for m in canary['samples']]
check(ns == list(range(1, count + 1)),
      f'the canary read every sample in order: {len(ns)} of {count}, first gap at '
      f'{next((i for i, n in enumerate(ns) if n != i + 1), None)}')

# The trace does not depend on the unit's length: the plain run goes as fast as it can.
plain = os.path.join(work, 'plain.trace')
subprocess.run(common + ['--unit-ns', '1', '--trace', plain], stdout=subprocess.DEVNULL,
               check=True)
check(open(plain, 'rb').read() == open(os.path.join(work, 'served.trace'), 'rb').read(),
      'the trace is the same with the fuzzer as without --serve')

print('serve_fuzz:', 'FAIL' if failures else 'ok', f'(seed {seed})')
sys.exit(1 if failures else 0)
