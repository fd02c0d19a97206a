#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The processor time a second of glove costs on the bridge, beside the simulated glove: the
program headless at the default delay unit for SECONDS (default 20) of wall-clock time, once on a
stand-in board (tests/e2e/fake_bridge.py on a pseudo-terminal, at the board's real pace: a sample
every 16.7 ms and the link's word four times a second) and once on the simulated glove's own
motion; each run's processor time from --stats over its wall time, and its wake-ups (voluntary
context switches) a second.  The stand-in's own time is
its process's, not counted.  Start-up (and the bridge's greeting) is counted in; over twenty
seconds it is a few hundredths of a percent.
Usage: bench/bridge_cost.py path/to/glovescope [SECONDS]"""
import os, re, resource, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from fake_bridge import FakeBridge

binary = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0


def cost(port, *extra):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_nvcsw
    err = subprocess.run([binary, '--port', port, '--video', 'headless', '--time', str(seconds),
                          '--stats', *extra], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    m = re.search(r'(\d+) samples, .* in ([0-9.]+) s .*cpu ([0-9.]+) s', err)
    if not m:
        sys.exit(f'no --stats line: {err}')
    wakes = resource.getrusage(resource.RUSAGE_CHILDREN).ru_nvcsw - before
    return int(m.group(1)), float(m.group(2)), float(m.group(3)), wakes


board = FakeBridge(samples_to_send=int(seconds * 60 * 2), rate=1e6 / 16700)
thread = board.start()
bridge = cost('bridge:' + board.path)
board.close()
thread.join(10)
sim = cost('sim')
print(f'{"port":26s} {"samples":>8s} {"wall s":>7s} {"cpu s":>7s} {"% of a core":>12s} '
      f'{"wake-ups/s":>11s}')
for name, (k, wall, cpu, wakes) in (('bridge (stand-in board)', bridge), ('sim (own motion)', sim)):
    print(f'{name:26s} {k:8d} {wall:7.2f} {cpu:7.3f} {100 * cpu / wall:11.3f}% {wakes / wall:11.1f}')
