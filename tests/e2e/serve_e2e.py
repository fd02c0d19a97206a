#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--serve end to end with a plain client (Python's standard library): every sample exact and in
order, the link's state with a glove unplugged, a slow reader dropped and counted, the table of
requests a hostile or broken client might make, each with its answer, what it refused said once
with the way in, and the run's trace the same through all of it; the Host on every address (and
--allow-host); bad --serve, --allow-host and --allow-origin values are one line and status 2;
--serve 0 takes a free port and says where.
Usage: serve_e2e.py path/to/glovescope"""
import json, os, socket, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port, start, stderr_of, hand, f32, samples, scenario
from ws_client import WebSocket, Refused

binary = sys.argv[1]
work = tempfile.mkdtemp()


def read_stream(ws, until):
    """Messages as JSON until until(messages) or the server closes."""
    got = []
    try:
        while not until(got):
            op, data = ws.recv()
            if op == 8:
                break
            got.append(json.loads(data))
    except (EOFError, OSError):
        pass
    return got


# Every sample, exact and in order, to two readers at once; the link's state first.
rows = samples(150)
port = free_port()
p = start(binary, scenario(rows), port, workdir=work)
readers = [WebSocket('127.0.0.1', port, '/stream') for _ in range(2)]
results = [None, None]
threads = [threading.Thread(target=lambda k=k: results.__setitem__(
    k, read_stream(readers[k], lambda g: sum(m['type'] == 'sample' for m in g) == len(rows))))
    for k in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join(30)
p.wait(30)
for got in results:
    check(got and got[0] == {'type': 'link', 'up': False, 'sec': 0, 'usec': 0},
          f'a new reader is first told the link is down: {got[:1]}')
    check(got and got[1]['type'] == 'link' and got[1]['up'], 'then the link goes up')
    got_samples = [m for m in got if m['type'] == 'sample']
    check(len(got_samples) == len(rows), f'{len(got_samples)} samples of {len(rows)}')
    last_t = -1
    for i, (m, b) in enumerate(zip(got_samples, rows)):
        want = [v & 255 for v in b]
        t = m['sec'] * 1000000 + m['usec']
        ok = (m['n'] == i + 1 and m['bytes'] == want and f32(m['x']) == hand(want[0]) and
              f32(m['y']) == hand(want[1]) and f32(m['z']) == hand(want[2]) and t > last_t and
              isinstance(m['shown'], list) and len(m['shown']) == 2)
        last_t = t
        if not ok:
            check(False, f'sample {i + 1}: {m}, sent {want}')
            break
    check(got_samples and got_samples[0]['sec'] * 10**6 + got_samples[0]['usec'] >= 1000000,
          'a sample\'s time counts from the start in delay units')

# The shown values are the screen's: a hand held still is shown where it is.
port = free_port()
held = [[40, -30, 5, 0, 0, 1]] * 12
p = start(binary, scenario(held), port, workdir=work)
ws = WebSocket('127.0.0.1', port, '/stream')
got = [m for m in read_stream(ws, lambda g: sum(m['type'] == 'sample' for m in g) == 12)
       if m['type'] == 'sample']
p.wait(30)
check(got and abs(got[-1]['shown'][0] - 40) <= 2 and abs(got[-1]['shown'][1] + 30) <= 2,
      f'a held hand is shown within the hysteresis of where it is: {got[-1:]}')

# An unplugged glove: up with its samples, down when the mode command is sent again.
port = free_port()
text = 'wait 1000000\nsample 1 2 3 0 0 1\nsample 4 5 6 0 0 1\nunplug\ngap 1600\nwait 2000000\nkey\n'
p = start(binary, text, port, workdir=work)
ws = WebSocket('127.0.0.1', port, '/stream')
got = read_stream(ws, lambda g: len(g) >= 5)
p.wait(30)
kinds = [(m['type'], m.get('up')) for m in got]
check(kinds == [('link', False), ('link', True), ('sample', None), ('sample', None),
                ('link', False)], f'the link with an unplugged glove: {kinds}')
if len(got) == 5:
    check(got[4]['sec'] * 10**6 + got[4]['usec'] > got[3]['sec'] * 10**6 + got[3]['usec'],
          'the link goes down after the last sample')

# A reader that never reads is dropped and counted, and the run goes on to the end.
port = free_port()
many = samples(100000)
p = start(binary, scenario(many, lead_units=1000000000, tail_units=0), port, '--unit-ns', '1',
          '--stats', workdir=work)
slow = WebSocket('127.0.0.1', port, '/stream', rcvbuf=4096)
rc = p.wait(60)
err = stderr_of(p)
check(rc == 0, f'the run with a stalled reader ends well: {rc}')
check('100000 samples' in err and 'web: 1 dropped' in err, f'the stalled reader is counted: {err}')
slow.close()

# A page that stops reading the picture is dropped in seconds, at the glove's own pace.
port = free_port()
p = start(binary, scenario(samples(700), lead_units=300000, tail_units=0), port, '--stats',
          workdir=work)
stalled = WebSocket('127.0.0.1', port, '/picture', rcvbuf=2048)
rc = p.wait(60)
err = stderr_of(p)
check(rc == 0 and '700 samples' in err and 'web: 1 dropped' in err,
      f'a stalled page is dropped and counted: {rc} {err}')
stalled.close()

# Other addresses: IPv6's loopback, and every network, where the Host must still name this
# machine (its host name, its addresses, localhost) or a name given with --allow-host: a site
# whose name was made to point here (DNS rebinding) is refused there too.
def ask_host(family, connect, port, host_name):
    s = socket.socket(family)
    s.settimeout(5)
    s.connect((connect, port))
    s.sendall(b'GET / HTTP/1.1\r\nHost: ' + host_name + b'\r\nConnection: close\r\n\r\n')
    answer = s.recv(100)
    s.close()
    return answer[:16]


here_name = socket.gethostname().encode()
for where, family, connect, extra, asks in (
        ('[::1]', socket.AF_INET6, '::1', [], [(b'studio.local', 403)]),
        ('0.0.0.0', socket.AF_INET, '127.0.0.1', [],
         [(b'studio.local', 403), (b'evil.example:PORT', 403), (b'127.0.0.1:PORT', 200),
          (b'localhost:PORT', 200), (here_name + b':PORT', 200), (b'0.0.0.0:PORT', 200)]),
        ('0.0.0.0', socket.AF_INET, '127.0.0.1', ['--allow-host', 'Studio.Local'],
         [(b'studio.local:PORT', 200), (b'studio.local', 200), (b'evil.example:PORT', 403)])):
    port = free_port()
    scen = os.path.join(work, 'where.scenario')
    open(scen, 'w').write('wait 5000000\nkey\n')
    p = subprocess.Popen([binary, '--video', 'headless', '--scenario', scen, '--serve',
                          f'{where}:{port}', *extra], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    for _ in range(200):
        try:
            socket.create_connection((connect, port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.03)
    for host_name, want in asks:
        host_name = host_name.replace(b'PORT', str(port).encode())
        try:
            answer = ask_host(family, connect, port, host_name)
        except OSError as e:
            answer = str(e).encode()
        check(f' {want} '.encode() in answer,
              f'--serve {where}:PORT {" ".join(extra)} asked for as {host_name}: {answer}')
    if where == '0.0.0.0' and not extra:
        try:
            WebSocket('127.0.0.1', port, '/stream', origin=f'http://evil.example:{port}').close()
            rebound = 101
        except Refused as e:
            rebound = e.status
        check(rebound == 403, f'--serve 0.0.0.0:PORT: the stream from a rebound site: {rebound}')
    p.kill()
    p.wait()

# The table of requests: each with its answer, against one run whose trace must not change.
rows = samples(40)
text = scenario(rows, lead_units=1000000, tail_units=6000000, between='wait 250000')
port = free_port()
p = start(binary, text, port, '--trace', os.path.join(work, 'served.trace'), workdir=work)
host = f'127.0.0.1:{port}'


def http(raw, timeout=8):
    s = socket.create_connection(('127.0.0.1', port), timeout=timeout)
    try:
        s.sendall(raw)
        out = b''
        while True:
            g = s.recv(65536)
            if not g:
                break
            out += g
    except (socket.timeout, ConnectionResetError):
        pass
    finally:
        s.close()
    return out


def status_of(resp):
    try:
        return int(resp.split(b' ', 2)[1])
    except (IndexError, ValueError):
        return None  # closed without an answer


def get(path, headers=b''):
    return status_of(http(b'GET ' + path + b' HTTP/1.1\r\nHost: ' + host.encode() +
                          b'\r\nConnection: close\r\n' + headers + b'\r\n'))


def pipelined(*writes, answered=True):
    """Writes sent one after another on one connection, after a request answered on it
    (answered); the status of the last answer the client got, and then whether the server
    still answers anyone: a request it cannot get out of would hold every other."""
    s = socket.create_connection(('127.0.0.1', port), timeout=8)
    out = first = b''
    try:
        if answered:
            s.sendall(b'GET / HTTP/1.1\r\nHost: ' + host.encode() + b'\r\n\r\n')
            while b'</html>' not in first:
                g = s.recv(65536)
                if not g:
                    break
                first += g
        for w in writes:
            s.sendall(w.replace(b'HOST', host.encode()))
            time.sleep(0.1)
        while True:
            g = s.recv(65536)
            if not g:
                break
            out += g
    except (socket.timeout, ConnectionResetError, BrokenPipeError):
        pass
    finally:
        s.close()
    if answered and not first:
        return None
    return status_of(out or first), get(b'/')


def under_slowloris(n=40):
    """The page and its script, each within 0.5 s, with n connections held that never finish a
    request (half never speak, half send a header's first bytes); then whether the oldest of
    them were closed to make room."""
    held = []
    for i in range(n):
        s = socket.create_connection(('127.0.0.1', port), timeout=8)
        if i % 2:
            s.sendall(b'GET / HTTP/1.1\r\nHo')
        held.append(s)
    time.sleep(0.3)
    got = []
    for path in (b'/', b'/page.js'):
        t0 = time.time()
        status = get(path)
        got.append((status, time.time() - t0 < 0.5))
    closed = 0
    for s in held[:n // 2]:
        try:
            closed += s.recv(10) == b''
        except OSError:
            closed += 1
    for s in held:
        s.close()
    return got + [closed > 0]


def upgrade(path, origin=None):
    try:
        WebSocket('127.0.0.1', port, path, origin=origin).close()
        return 101
    except Refused as e:
        return e.status


def with_host(value):
    return status_of(http(b'GET / HTTP/1.1\r\nHost: ' + value + b'\r\nConnection: close\r\n\r\n'))


def after_close(frame):
    """The server's close code for what frame makes it close, and the data frames it sent after
    its Close, read until TCP closes (the Close is not answered, as a hostile client would not)."""
    ws = WebSocket('127.0.0.1', port, '/stream', timeout=20)
    ws.recv()  # the link
    ws.sock.sendall(frame)
    ops, code = [], None
    try:
        while True:
            op, data = ws.recv()
            ops.append(op)
            if op == 8 and code is None:
                code = int.from_bytes(data[:2], 'big')
    except (EOFError, OSError):
        pass
    ws.close()
    after = ops[ops.index(8) + 1:] if 8 in ops else []
    return code, sum(op in (1, 2) for op in after)


def closes():
    """All at once: each waits for TCP to close, seconds after the Close."""
    frames = [bytes([0x82, 0xff]) + (100000).to_bytes(8, 'big') + b'\0' * 4 + b'x' * 100000,
              bytes([0xf1, 0x80]) + b'\0' * 4,  # too large (1009); reserved bits set (1002)
              bytes([0x88, 0x82]) + b'\0' * 4 + (1000).to_bytes(2, 'big')]  # the client's own
    got = [None] * len(frames)
    threads = [threading.Thread(target=lambda k=k: got.__setitem__(k, after_close(frames[k])))
               for k in range(len(frames))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    return got


port_b = str(port).encode()
G = b'GET / HTTP/1.1\r\nHost: HOST\r\n\r\n'
table = [
    ('the page', lambda: get(b'/'), 200),
    ('its script', lambda: get(b'/page.js'), 200),
    ('a path outside the page', lambda: get(b'/../etc/passwd'), 404),
    ('an encoded one', lambda: get(b'/%2e%2e/%2e%2e/etc/passwd'), 404),
    ('an encoded one in the middle', lambda: get(b'/page.js%2f..%2f..%2fetc%2fpasswd'), 404),
    ('a file beside the page', lambda: get(b'/index.html'), 404),
    ('a long path', lambda: get(b'/' + b'a' * 3000), 404),
    ('a path longer than a request may be', lambda: get(b'/' + b'a' * 10000), None),
    ('oversized headers', lambda: get(b'/', b'X-Big: ' + b'a' * 8000 + b'\r\n'), None),
    ('a POST', lambda: status_of(http(b'POST / HTTP/1.1\r\nHost: ' + host.encode() +
                                      b'\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello')),
     405),
    ('another site\'s name for this machine (DNS rebinding)',
     lambda: status_of(http(b'GET / HTTP/1.1\r\nHost: evil.example:80\r\nConnection: close\r\n\r\n')),
     403),
    ('a name that only looks like this machine', lambda: status_of(http(
        b'GET / HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\nConnection: close\r\n\r\n')), 403),
    ('a Host with a bracket left open', lambda: with_host(b'[::1'), 403),
    ('a Host with bytes after its bracket', lambda: with_host(b'[::1]evil'), 403),
    ('a Host with a NUL after the port', lambda: with_host(b'127.0.0.1:' + port_b + b'\0evil'), 403),
    ('a Host with a blank after the port', lambda: with_host(b'127.0.0.1:' + port_b + b' evil'), 403),
    ('a Host with a second name', lambda: with_host(b'127.0.0.1:' + port_b + b',evil.example'), 403),
    ('two Hosts', lambda: status_of(http(b'GET / HTTP/1.1\r\nHost: 127.0.0.1:' + port_b +
                                         b'\r\nHost: evil.example\r\nConnection: close\r\n\r\n')),
     403),
    ('no data after the server\'s Close, its own or its answer to the client\'s',
     closes, [(1009, 0), (1002, 0), (1000, 0)]),
    ('the stream from a program (no Origin)', lambda: upgrade('/stream'), 101),
    ('the stream from the page\'s own origin', lambda: upgrade('/stream', f'http://{host}'), 101),
    ('the stream from another site', lambda: upgrade('/stream', 'http://evil.example'), 403),
    ('again', lambda: upgrade('/stream', 'http://EVIL.example:80'), 403),
    ('from an origin no browser sends', lambda: upgrade('/stream', 'http://[::1].evil.example'), 403),
    ('from another', lambda: upgrade('/stream', f'http://[::1]:{port}/'), 403),
    ('the stream from a page served on this machine', lambda: upgrade(
        '/stream', f'http://localhost:{port + 1}'), 101),
    ('from a name that only looks like this machine', lambda: upgrade(
        '/stream', f'http://127.0.0.1.evil.example:{port}'), 403),
    ('from another', lambda: upgrade('/stream', 'http://localhost.evil.example'), 403),
    ('from a URL with credentials', lambda: upgrade('/stream', 'http://localhost@evil.example'), 403),
    ('a null origin', lambda: upgrade('/stream', 'null'), 403),
    ('a WebSocket elsewhere', lambda: upgrade('/other'), 404),
    # After an answer, requests pipelined behind a GET: the connection answers the first and is
    # closed; the rest is never read.
    ('a GET and a POST with a body to come, in one write', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\n'), (200, 200)),
    ('a GET and a POST with its body', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\nx'), (200, 200)),
    ('a GET and a PUT', lambda: pipelined(
        G + b'PUT / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\n'), (200, 200)),
    ('a GET and a chunked POST', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n'),
     (200, 200)),
    ('a GET and a POST whose body comes in a later write', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 3\r\n\r\n', b'x', b'yz'), (200, 200)),
    ('a GET and a POST with its head split across writes', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nCont', b'ent-Length: 1\r\n\r\n', b'x'), (200, 200)),
    ('two GETs and a POST', lambda: pipelined(
        G + G + b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\n'), (200, 200)),
    ('a GET and a POST on a new connection', lambda: pipelined(
        G + b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\n', answered=False),
     (200, 200)),
    ('a WebSocket\'s request and a POST behind it, in one write', lambda: pipelined(
        b'GET /stream HTTP/1.1\r\nHost: HOST\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
        b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n'
        b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\n', answered=False),
     (101, 200)),
    ('the page under 40 slowloris connections', under_slowloris,
     [(200, True), (200, True), True]),
    ('a POST and a GET on a new connection', lambda: pipelined(
        b'POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 1\r\n\r\nx' + G, answered=False),
     (405, 200)),
]
for what, ask, want in table:
    got_status = ask()
    check(got_status == want, f'{what}: {got_status}, not {want}')

# Messages from a client are ignored; one too large closes it; the stream goes on for others.
ws = WebSocket('127.0.0.1', port, '/stream')
ws.send('{"type":"key","code":13}')
ws.send(b'\x00' * 100, opcode=2)
op, first = ws.recv()
check(op == 1 and json.loads(first)['type'] == 'link', 'a client that talks still gets the stream')
big = WebSocket('127.0.0.1', port, '/stream')
big.recv()
try:
    big.send(b'x' * 100000, opcode=2)
    while True:
        op, data = big.recv()
        if op == 8:
            break
    check(int.from_bytes(data[:2], 'big') == 1009, f'an oversized frame is closed with 1009: {data}')
    big.send(data[:2], opcode=8)  # the Close answered, as a browser does; then the server closes
    while True:
        big.recv()
except (EOFError, OSError):
    pass  # closed outright: refused as well
big.close()
time.sleep(0.5)  # the clients of the table are gone

# More clients than the limit: the ninth is refused, and a place frees when one leaves.
held = [ws] + [WebSocket('127.0.0.1', port, '/stream') for _ in range(7)]
check(upgrade('/stream') == 503, 'a ninth client is refused')
held.pop().close()
time.sleep(0.3)
check(upgrade('/stream') == 101, 'a place frees when a client leaves')

# A request sent a byte at a time is dropped within seconds, not kept for minutes.
s = socket.create_connection(('127.0.0.1', port))
t0, closed = time.time(), False
req = b'GET / HTTP/1.1\r\nHost: ' + host.encode() + b'\r\n'
s.settimeout(0.25)
try:
    for i in range(200):
        s.sendall(req[i % len(req):i % len(req) + 1])
        try:
            if s.recv(100) == b'':
                closed = True
                break
        except socket.timeout:
            pass
except (BrokenPipeError, ConnectionResetError):
    closed = True
check(closed and time.time() - t0 < 15, f'a byte-by-byte request dropped after {time.time() - t0:.1f} s')
for w in held:
    w.close()
rc = p.wait(60)
check(rc == 0, f'the run under the table of requests ends well: {rc}')
# What it refused that a user may have meant, each once and with the way out; never what no
# browser sends.
err = stderr_of(p)
said = [line for line in err.splitlines() if 'refused' in line]
for want in ('refused the stream to a page of http://evil.example (its Origin; 403): to let it '
             'read the glove, add --allow-origin http://evil.example',
             'refused a request for evil.example (its Host; 403): if that name is this '
             'machine\'s, add --allow-host evil.example',
             'refused the stream to a page opened from a file or in a sandboxed frame (Origin '
             'null; 403): --allow-origin null'):
    check(sum(want in line for line in said) == 1, f'said once: {want!r} in {said}')
check(not any('[::1' in line or '\\x' in line for line in said),
      f'nothing said of requests no browser makes: {said}')
check(err.startswith(f'glovescope: serving http://127.0.0.1:{port}/\n'), f'the URL first: {err!r}')

# The same run without --serve: the trace, byte for byte.
scen = os.path.join(work, 'plain.scenario')
open(scen, 'w').write(text)
plain = os.path.join(work, 'plain.trace')
subprocess.run([binary, '--video', 'headless', '--scenario', scen, '--trace', plain],
               stdout=subprocess.DEVNULL, check=True)
check(open(plain, 'rb').read() == open(os.path.join(work, 'served.trace'), 'rb').read(),
      'the trace is the same with --serve and all those requests as without')

# Bad values, and a port in use: one line and status 2, before the screen starts.
busy = socket.socket()
busy.bind(('127.0.0.1', 0))
busy.listen()
bad = [('8o80', 'the port is a number'), ('70000', 'the port is a number'), ('', 'needs a value'),
       ('::1:8080', 'in brackets'), ('[::1:8080', 'not [ADDRESS:]PORT'),
       (f'127.0.0.1:{busy.getsockname()[1]}', 'is in use'),
       ('192.0.2.1:8080', 'no address of this machine'), ('nosuchhost.invalid:8080', 'cannot resolve')]
for value, says in bad:
    r = subprocess.run([binary, '--video', 'headless', '--serve', value], capture_output=True,
                       text=True, timeout=20, stdin=subprocess.DEVNULL)
    line = r.stderr.splitlines()[0] if r.stderr else ''
    check(r.returncode == 2 and line.startswith('glovescope: ') and says in line and not r.stdout,
          f'--serve {value!r}: status {r.returncode}, {r.stderr!r}')
busy.close()
for args, says in ((['--serve', '8080', '--allow-origin', 'https://editor.p5js.org/'], 'no path'),
                   (['--serve', '8080', '--allow-origin', 'editor.p5js.org'], 'not an origin'),
                   (['--serve', '8080', '--allow-origin', 'http://x\x1b[2J'], "'http://x\\x1B[2J'"),
                   (['--serve', '8080', '--allow-host', 'studio.local:8080'], 'without a port'),
                   (['--serve', '8080', '--allow-host', '[::1'], 'not a host name'),
                   (['--serve', '8080'] + ['--allow-host', 'a'] * 9, 'at most 8'),
                   (['--allow-origin', 'null'], '--allow-origin goes with --serve')):
    r = subprocess.run([binary, '--video', 'headless', *args], capture_output=True, text=True,
                       timeout=20, stdin=subprocess.DEVNULL)
    check(r.returncode == 2 and r.stderr.startswith('glovescope: ') and says in r.stderr and
          len(r.stderr.splitlines()) == 1, f'{args[2:]}: status {r.returncode}, {r.stderr!r}')

# --serve 0: a free port, said on standard error, where the page is.
scen = os.path.join(work, 'any.scenario')
open(scen, 'w').write('wait 5000000\nkey\n')
p = subprocess.Popen([binary, '--video', 'headless', '--scenario', scen, '--serve', '0'],
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
line = p.stderr.readline()
check(line.startswith('glovescope: serving http://127.0.0.1:') and line.endswith('/\n'),
      f'--serve 0 says where: {line!r}')
try:
    url_port = int(line.rsplit(':', 1)[1].strip('/\n'))
    page = socket.create_connection(('127.0.0.1', url_port), timeout=5)
    page.sendall(f'GET / HTTP/1.1\r\nHost: 127.0.0.1:{url_port}\r\nConnection: close\r\n\r\n'.encode())
    answer = page.recv(100)
    page.close()
except (ValueError, OSError) as e:
    answer = str(e).encode()
check(answer.startswith(b'HTTP/1.1 200 '), f'the page at the URL said: {answer[:20]}')
p.kill()
p.wait()

print('serve_e2e:', 'FAIL' if failures else 'ok')
sys.exit(1 if failures else 0)
