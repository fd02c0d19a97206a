#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What --serve costs, each program in turn in every round, and beside the figures of before.

The same scenario (its samples back to back, one a poll, at the default delay unit) is played
without --serve, with --serve and nobody connected, with one stream reader, with one picture
reader, and with both (the page); each run's processor time comes from --stats, less that of
the same run of 50 samples (what the start and the end cost: loading the server takes tens of
milliseconds), over the samples between.  What serving costs is that less the same without
--serve (a sample is one stream message).  In the same round the minimal broadcaster (ws_broadcast, beside the program's build
in bench/) sends the stream's own first sample message, as many times and at the same rate as
the stream reader got them, to the same kind of reader: its processor time a message is what
a stream reader cannot cost less than.  Then the headroom: a long scenario at --unit-ns 0 with
and without --serve (no client).  Medians of the rounds.
Usage: bench/serve_cost.py PROGRAM [PROGRAM...] [--samples N] [--rounds R] [--broadcaster PATH]"""
import argparse, os, re, statistics, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from serve_common import free_port, start, stderr_of, samples, scenario
from ws_client import WebSocket

# What this benchmark gave for the build before the server's hand-over was made cheap (its
# thread woken at every wait that published, with or without a client; the whole screen copied
# into each frame and compared for each page): medians of five rounds of 1,000 samples on the
# development machine, alternated with the build after (docs/performance.md, "The served page
# and stream"), where the stream reader came to 1.46 x the broadcaster.
BASELINE = {
    'without --serve': '60.0',
    'no client': '+58.9',
    'stream reader': '+149.5',
    'broadcaster': '90.3',
    'picture reader': '+173.7',
    'page and reader': '+208.4',
}

ap = argparse.ArgumentParser()
ap.add_argument('programs', nargs='+')
ap.add_argument('--samples', type=int, default=1000)
ap.add_argument('--rounds', type=int, default=5)
ap.add_argument('--broadcaster')
args = ap.parse_args()
broadcaster = args.broadcaster or os.path.join(os.path.dirname(os.path.abspath(args.programs[0])),
                                               'bench', 'ws_broadcast')
n = args.samples
short = 50  # a run this long gives what a run costs but for its samples: the start, the end
work = tempfile.mkdtemp()
texts = {k: scenario(samples(k), lead_units=1000000, tail_units=500000) for k in (n, short)}
scens = {}
for k, t in texts.items():
    scens[k] = os.path.join(work, f'cost{k}.scenario')
    open(scens[k], 'w').write(t)


def cost(err):
    m = re.search(r'(\d+) samples, .* cpu ([0-9.]+) s', err)
    return int(m.group(1)), float(m.group(2))


class Reader:
    """A client that reads all it gets, and notes when each sample message came."""

    def __init__(self, port, path):
        self.ws = WebSocket('127.0.0.1', port, path)
        self.times, self.first = [], None
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        try:
            while True:
                op, data = self.ws.recv()
                if op == 8:
                    return
                if data.startswith(b'{"type":"sample"'):
                    self.times.append(time.monotonic())
                    if self.first is None:
                        self.first = data.decode()
        except (EOFError, OSError):
            pass
        finally:
            self.ws.close()


def served(program, paths, k):
    port = free_port()
    p = start(program, texts[k], port, '--stats', workdir=work)
    readers = [Reader(port, path) for path in paths]
    p.wait()
    for r in readers:
        r.thread.join()
    return cost(stderr_of(p))[1], readers


def plain(program, k):
    err = subprocess.run([program, '--video', 'headless', '--scenario', scens[k], '--stats'],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return cost(err)[1]


def broadcast(message, count, period_ns):
    b = subprocess.Popen([broadcaster, message, str(count), str(period_ns)],
                         stdout=subprocess.PIPE, text=True)
    port = int(b.stdout.readline())
    r = Reader(port, '/')
    out = b.stdout.read()
    b.wait()
    r.thread.join()
    return float(re.search(r'cpu ([0-9.]+) s', out).group(1)) / count


names = [os.path.relpath(p) for p in args.programs]
width = max(len(name) for name in names) + 2
figures = {name: {} for name in names}
for rnd in range(args.rounds):
    for program, name in zip(args.programs, names):
        f = figures[name]
        # Each run's processor time less a short one's, a sample: what its samples cost.
        def per_sample(run, *a):
            long_, extra = run(*a, n)
            return (long_ - run(*a, short)[0]) / (n - short), extra

        base, _ = per_sample(lambda k: (plain(program, k), None))
        f.setdefault('without --serve', []).append(base * 1e6)
        idle, _ = per_sample(lambda k: served(program, [], k))
        f.setdefault('no client', []).append((idle - base) * 1e6)
        cpu, (reader,) = per_sample(lambda k: served(program, ['/stream'], k))
        f.setdefault('stream reader', []).append((cpu - base) * 1e6)
        period = (reader.times[-1] - reader.times[0]) / (len(reader.times) - 1)
        f.setdefault('broadcaster', []).append(
            broadcast(reader.first, len(reader.times), int(period * 1e9)) * 1e6)
        cpu, _ = per_sample(lambda k: served(program, ['/picture'], k))
        f.setdefault('picture reader', []).append((cpu - base) * 1e6)
        cpu, _ = per_sample(lambda k: served(program, ['/stream', '/picture'], k))
        f.setdefault('page and reader', []).append((cpu - base) * 1e6)
        print(f'round {rnd + 1} {name}: ' +
              ', '.join(f'{k} {v[-1]:.1f}' for k, v in f.items()), flush=True)

print(f'\nmedians of {args.rounds} rounds of {n} samples (us of processor time)')
print(f'{"":18s}' + ''.join(f'{name:>{width}s}' for name in names) + '      before')
for what, unit in (('without --serve', 'a sample'), ('no client', 'a sample'),
                   ('stream reader', 'a message'), ('broadcaster', 'a message'),
                   ('picture reader', 'a sample'), ('page and reader', 'a sample')):
    sign = '' if what in ('without --serve', 'broadcaster') else '+'
    row = ''.join(f'{sign + format(statistics.median(figures[name][what]), ".1f"):>{width}s}'
                  for name in names)
    print(f'{what:18s}{row}  {BASELINE[what]:>10s}  {unit}')
for name in names:
    f = figures[name]
    ratios = [s / b for s, b in zip(f['stream reader'], f['broadcaster'])]
    print(f'{name}: the stream reader against the broadcaster in the same round: '
          f'{statistics.median(ratios):.2f} x (' +
          ', '.join(f'{r:.2f}' for r in ratios) + ')')

fast = os.path.join(work, 'fast.scenario')
open(fast, 'w').write(scenario(samples(200000), lead_units=0, tail_units=0))
for program, name in zip(args.programs, names):
    for what, extra in (('without --serve', []), ('--serve, no client', ['--serve', str(free_port())])):
        err = subprocess.run([program, '--video', 'headless', '--unit-ns', '0', '--scenario', fast,
                              '--stats', *extra], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True).stderr
        rate = re.search(r"([0-9]+) samples/s", err).group(1)
        print(f'{name} {what:18s} at --unit-ns 0: {rate} samples/s')
