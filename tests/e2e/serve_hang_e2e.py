#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A server that hangs for good holds nothing else: with the server's thread made to hang at its
first request (busy or asleep), the run plays to its end with the trace and the recording byte
for byte those of a run without --serve, says that the server did not stop, and a SIGTERM ends a
run that would go on for minutes with 143 and every file complete.
Usage: serve_hang_e2e.py path/to/glovescope"""
import os, signal, socket, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_common import check, failures, free_port, samples, scenario

binary = sys.argv[1]
work = tempfile.mkdtemp()


def run(text, name, serve=None, hang=None):
    d = os.path.join(work, name)
    os.mkdir(d)
    scen = os.path.join(d, 'run.scenario')
    open(scen, 'w').write(text)
    args = [binary, '--video', 'headless', '--scenario', scen, '--trace',
            os.path.join(d, 'run.trace'), '--record', os.path.join(d, 'run.rec')]
    env = dict(os.environ)
    if serve:
        args += ['--serve', str(serve)]
    if hang:
        env['GLOVESCOPE_TEST_HANG_SERVER'] = hang
    err = open(os.path.join(d, 'err'), 'w+')
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err, env=env)
    p.dir, p.err = d, err
    return p


def file(p, name):
    try:
        with open(os.path.join(p.dir, name), 'rb') as f:
            return f.read()
    except FileNotFoundError:
        return b''  # a run that never completed it


def stderr_of(p):
    p.err.seek(0)
    return p.err.read()


def hang_server(port):
    """A request that the server never answers: its thread hangs on it.  The socket is kept."""
    for _ in range(300):
        try:
            s = socket.create_connection(('127.0.0.1', port), timeout=1)
            break
        except OSError:
            time.sleep(0.02)
    else:
        return None, 'never listened'
    s.sendall(f'GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n'.encode())
    s.settimeout(1.5)
    try:
        answer = s.recv(100)
    except socket.timeout:
        answer = None
    return s, answer


# A run that ends with its key: the same files as without --serve.
text = scenario(samples(120), lead_units=1500000, tail_units=500000, between='wait 20000')
plain = run(text, 'plain')
check(plain.wait(60) == 0, 'the run without --serve')
for hang in ('spin', 'block'):
    port = free_port()
    p = run(text, hang, serve=port, hang=hang)
    held, answer = hang_server(port)
    check(answer is None, f'{hang}: the server hangs at its first request: {answer!r}')
    try:
        rc = p.wait(60)
    except subprocess.TimeoutExpired:
        p.kill()
        rc = p.wait()
    err = stderr_of(p)
    check(rc == 0, f'{hang}: the run with a hung server ends with its key: {rc} {err}')
    check(file(p, 'run.trace') == file(plain, 'run.trace'), f'{hang}: the trace is the same')
    check(file(p, 'run.rec') == file(plain, 'run.rec'), f'{hang}: the recording is the same')
    check('the web server did not stop' in err, f'{hang}: the hung server is said: {err!r}')
    if held:
        held.close()

# A run that would go on for minutes, ended by SIGTERM with the server hung: 143, every file
# complete, nothing left behind.
text = scenario(samples(40), lead_units=1500000, tail_units=600000000, between='wait 20000')
text = text.replace('\nkey\n', '\n')
for hang in ('spin', 'block'):
    port = free_port()
    p = run(text, f'{hang}-term', serve=port, hang=hang)
    held, answer = hang_server(port)
    check(answer is None, f'{hang}, SIGTERM: the server hangs: {answer!r}')
    # The samples that come after the server hung reach the recording: the link goes on.
    rec = os.path.join(p.dir, 'run.rec')
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(rec) and open(rec, 'rb').read().count(b'\nsample ') == 40:
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    try:
        rc = p.wait(20)
    except subprocess.TimeoutExpired:
        p.kill()
        rc = p.wait()
    check(rc == 128 + signal.SIGTERM, f'{hang}: SIGTERM ends the run with 143: {rc}')
    rec_text = file(p, 'run.rec')
    check(rec_text.count(b'\nsample ') == 40 and rec_text.endswith(b'# 40 samples\nkey\n'),
          f'{hang}: the recording holds every sample and is complete: {rec_text[-60:]!r}')
    trace = file(p, 'run.trace')
    check(trace.endswith(b'port_write 0x278 0x00\n') and trace.count(b'\n') > 10000,
          f'{hang}: the trace is complete, the lines left low: {trace[-60:]!r}')
    left = sorted(os.listdir(p.dir))
    check(left == ['err', 'run.rec', 'run.scenario', 'run.trace'], f'{hang}: files left: {left}')
    if held:
        held.close()

print('serve_hang_e2e:', 'FAIL' if failures else 'ok')
sys.exit(1 if failures else 0)
