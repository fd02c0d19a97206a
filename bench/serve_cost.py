#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cost per sample of --serve: the same scenario (its samples back to back, one a poll, at the
default delay unit), once without it and once with the page's picture and a stream reader attached
(plain clients that read all they get), each run's processor time from --stats divided by its
samples; then the headroom, a long scenario at --unit-ns 0 with and without --serve (no client: a
reader cannot keep up there).
Usage: bench/serve_cost.py path/to/glovescope [SAMPLES]"""
import os, re, subprocess, sys, tempfile, threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from serve_common import free_port, start, stderr_of, samples, scenario
from ws_client import WebSocket

binary = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
work = tempfile.mkdtemp()
text = scenario(samples(n), lead_units=1000000, tail_units=500000)
scen = os.path.join(work, 'cost.scenario')
open(scen, 'w').write(text)


def cost(err):
    m = re.search(r'(\d+) samples, .* cpu ([0-9.]+) s', err)
    return int(m.group(1)), float(m.group(2))


def drain(ws):
    try:
        while ws.recv()[0] != 8:
            pass
    except (EOFError, OSError):
        pass


plain = subprocess.run([binary, '--video', 'headless', '--scenario', scen, '--stats'],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
port = free_port()
p = start(binary, text, port, '--stats', workdir=work)
clients = [WebSocket('127.0.0.1', port, '/stream'), WebSocket('127.0.0.1', port, '/picture')]
threads = [threading.Thread(target=drain, args=(c,)) for c in clients]
for t in threads:
    t.start()
p.wait()
for t in threads:
    t.join()
served = stderr_of(p)
for name, err in (('without --serve', plain), ('page and reader', served)):
    k, cpu = cost(err)
    print(f'{name:18s} {k} samples, cpu {cpu:.3f} s, {cpu / k * 1e6:.1f} us a sample')

fast = os.path.join(work, 'fast.scenario')
open(fast, 'w').write(scenario(samples(200000), lead_units=0, tail_units=0))
for name, extra in (('without --serve', []), ('--serve, no client', ['--serve', str(free_port())])):
    err = subprocess.run([binary, '--video', 'headless', '--unit-ns', '0', '--scenario', fast,
                          '--stats', *extra], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True).stderr
    print(f'{name:18s} at --unit-ns 0: {re.search(r"([0-9]+) samples/s", err).group(1)} samples/s')
