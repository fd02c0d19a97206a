#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--port bridge against a stand-in board on a pseudo-terminal (tests/e2e/fake_bridge.py), no board
needed.  A table of runs, each compared sample for sample with what the stand-in sent: a steady
hand, another run's frames left in the line, a line opened in the middle of the stream, damaged
frames and junk, a glove that stops answering for a while, the board unplugged mid-run (status
129, the files complete).  Then the table of refusals before the screen starts: one line, status
2, no file made.
Usage: bridge_e2e.py path/to/glovescope"""
import fcntl, os, pwd, re, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_bridge import FakeBridge

binary = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
failures = []


def fail(name, why):
    failures.append(name)
    print(f'FAIL: {name}: {why}')


def recorded(path):
    if not os.path.exists(path):
        return None
    return [l.rstrip('\n') for l in open(path) if l.startswith('sample ')]


def waits(path):
    return [int(l.split()[1]) for l in open(path) if l.startswith('wait ')]


def readout_line(s):
    x, y, z, b3, b4, code = s
    return '%u %u %u %x %x %x' % (x & 0xFF, y & 0xFF, z & 0xFF, b3, b4, code)


def run(bridge, *args, timeout=120):
    rec = os.path.join(work, 'rec.txt')
    trace = os.path.join(work, 'trace.txt')
    for f in (rec, trace):
        if os.path.exists(f):
            os.unlink(f)
    t = bridge.start()
    p = subprocess.run([binary, '--port', 'bridge:' + bridge.path, '--video', 'headless',
                        '--readout', 'lines', '--record', rec, '--trace', trace, '--stats', *args],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
    bridge.close()
    t.join(10)
    return p, rec, trace


def compare(name, bridge, p, rec, status=0):
    if p.returncode != status:
        fail(name, f'status {p.returncode}, not {status}: {p.stderr[-600:]}')
        return False
    got = recorded(rec)
    want = [scen for scen in map(__import__('fake_bridge').scenario_line, bridge.sent)]
    if got != want:
        n = next((i for i, (a, b) in enumerate(zip(got or [], want)) if a != b),
                 min(len(got or []), len(want)))
        fail(name, f'recorded {len(got or [])} samples, sent {len(want)}; first difference at '
             f'{n}: {(got or [None] * (n + 1))[n:n + 1]} against {want[n:n + 1]}')
        return False
    shown = p.stdout.splitlines()
    if shown != [readout_line(s) for s in bridge.sent]:
        fail(name, f'{len(shown)} readout lines, not the {len(bridge.sent)} samples sent')
        return False
    return True


def polls_reading(trace, value):
    """How many polls (a byte read straight after a poll wait) read this byte."""
    count, last_wait, reads, in_byte = 0, 0, [], False
    for line in open(trace):
        w = line.split()
        if w[0] == 'fdelay':
            if w[1] == '6':
                in_byte, reads, byte_after = True, [], last_wait
            else:
                last_wait = int(w[1])
        elif w[0] == 'port_read' and in_byte:
            reads.append(int(w[2], 16) & 0x10)
            if len(reads) == 8:
                in_byte = False
                byte = sum(1 << (7 - i) for i, r in enumerate(reads) if r)
                count += byte_after == 8000 and byte == value
                last_wait = 0  # the next byte is a poll only after a poll wait of its own
    return count


def stats(p):
    m = re.search(r'^glovescope: \d+ samples.*$', p.stderr, re.M)
    return m.group(0) if m else ''


# ---- the runs ----

b = FakeBridge(samples_to_send=240)
p, rec, trace = run(b, '--samples', '240')
if compare('a steady hand', b, p, rec):
    if 'bridge:' in stats(p):
        fail('a steady hand', f'the status line has something to say: {stats(p)}')
    # The trace is the program's own link against the glove model: a mode command at the start,
    # then polls; the lines low at the end.
    lines = open(trace).read().splitlines()
    if not lines or lines[-1] != 'port_write 0x278 0x00':
        fail('a steady hand', f'the trace ends {lines[-1:]}')
    # A glove that answers: its polls read the header or the glove's idle filler, never a line
    # left high.
    if polls_reading(trace, 0xA0) != 240 or polls_reading(trace, 0xFF):
        fail('a steady hand', f'{polls_reading(trace, 0xA0)} polls read the header, '
             f'{polls_reading(trace, 0xFF)} read 0xFF')
    # Virtual time kept in step with the board: 240 samples at 60 a second are four seconds.
    units = int(re.search(r'samples, (\d+) delay units', stats(p)).group(1))
    if not 3.5e6 < units < 6e6:
        fail('a steady hand', f'{units} delay units for four seconds of samples')

b = FakeBridge(samples_to_send=120)
p, rec, _ = run(b, '--samples', '120', '--unit-ns', '0')
compare('as fast as it goes: --unit-ns 0', b, p, rec)

b = FakeBridge(samples_to_send=120, stale=True)
p, rec, _ = run(b, '--samples', '120')
compare("another run's frames left in the line", b, p, rec)

b = FakeBridge(samples_to_send=120, midstream=True)
p, rec, _ = run(b, '--samples', '120')
if compare('opened in the middle of the stream', b, p, rec) and 'damaged' in stats(p):
    fail('opened in the middle of the stream', f'the first frame counted as damaged: {stats(p)}')

b = FakeBridge(samples_to_send=300, damage=7, junk=True)
p, rec, _ = run(b, '--samples', str(300 - 300 // 7))
if compare('damaged frames and junk', b, p, rec):
    damaged = b.damaged + b.junk_sent
    want = f'{damaged} frames damaged, {b.damaged} samples lost'
    if want not in stats(p):
        fail('damaged frames and junk', f'--stats says "{stats(p)}", not "{want}"')

b = FakeBridge(samples_to_send=120, silent_at=60, silent_for=2.0)
p, rec, trace = run(b, '--samples', '120')
if compare('the glove silent for two seconds', b, p, rec):
    # While the board says its glove does not answer, the program's polls read the data line
    # high, as an unplugged glove's: two seconds of polls, 8 ms apart.
    if polls_reading(trace, 0xFF) < 200:
        fail('the glove silent for two seconds', f'{polls_reading(trace, 0xFF)} polls read 0xFF')
    if 'mode command again' not in stats(p):
        fail('the glove silent for two seconds', f'--stats says "{stats(p)}"')
    if not any(w > 1800000 for w in waits(rec)):
        fail('the glove silent for two seconds', f'no wait of two seconds: {max(waits(rec))}')

b = FakeBridge(samples_to_send=120, reset_at=60)
p, rec, _ = run(b, '--samples', '120')
if compare('the board reset mid-run', b, p, rec) and 'lost' in stats(p):
    fail('the board reset mid-run', f'its numbers from 0 again taken for a loss: {stats(p)}')

b = FakeBridge(samples_to_send=200, vanish_after=90)
p, rec, trace = run(b)
name = 'the board unplugged mid-run'
if compare(name, b, p, rec, status=129):
    line = f'glovescope: lost the bridge on {b.path}'
    if line not in p.stderr:
        fail(name, f'no line "{line}...": {p.stderr[-400:]}')
    if open(trace).read().splitlines()[-1:] != ['port_write 0x278 0x00']:
        fail(name, 'the trace was not completed with the lines low')

# --probe on a bridge: the board's samples answer it, as a glove on a port does.
b = FakeBridge(samples_to_send=600)
t = b.start()
p = subprocess.run([binary, '--probe', '--port', 'bridge:' + b.path], stdin=subprocess.DEVNULL,
                   capture_output=True, text=True, timeout=120)
b.close()
t.join(10)
if p.returncode != 0 or f'a glove answers on bridge:{b.path}' not in p.stdout:
    fail('--probe on a bridge', f'status {p.returncode}: {p.stdout[-300:]}{p.stderr[-300:]}')

# ---- the refusals ----

def refused(name, device, want, bridge=None, user=None, hold=None):
    rec = os.path.join(work, 'refused.txt')
    t = bridge.start() if bridge else None
    cmd = [binary, '--port', 'bridge:' + device if device is not None else 'bridge', '--video',
           'headless', '--record', rec]
    if user:
        cmd = ['setpriv', f'--reuid={user}', f'--regid={pwd.getpwnam(user).pw_gid}',
               '--clear-groups', *cmd]
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                       cwd=work)
    if bridge:
        bridge.close()
        t.join(10)
    lines = p.stderr.splitlines()
    if p.returncode != 2 or len(lines) != 1 or not lines[0].startswith(want):
        fail(name, f'status {p.returncode}, stderr {lines!r}; wanted one line "{want}..."')
    if os.path.exists(rec):
        fail(name, 'the recording was made')
        os.unlink(rec)
    if p.stdout:
        fail(name, f'the readout started: {p.stdout[:80]!r}')


b = FakeBridge(greet='never')
refused('a device that never greets', b.path,
        f'glovescope: no glovescope bridge answers on {b.path}: is the firmware flashed? '
        'scripts/flash-bridge', bridge=b)
if b.asks < 2:
    fail('a device that never greets', f'asked for the greeting {b.asks} times')
b = FakeBridge(greet='2')
refused('a firmware of another protocol', b.path,
        f'glovescope: the bridge on {b.path} speaks protocol 2, this glovescope 1', bridge=b)
b = FakeBridge(close_on_ask=True)
refused('a device that closes', b.path,
        f'glovescope: {b.path} went away while glovescope waited', bridge=b)
refused('no such device', '/dev/ttyUSB97', 'glovescope: /dev/ttyUSB97: no such device')
refused('no device given', None, 'glovescope: --port bridge needs the board')
refused('not a serial device', '/dev/null', 'glovescope: /dev/null: not a serial device')

b = FakeBridge(samples_to_send=10)
with open(b.path, 'rb', buffering=0) as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    refused('a device another program holds', b.path, f'glovescope: {b.path}: in use', bridge=b)

# A signal while the program waits for the greeting ends it as a signal does, with no line.
b = FakeBridge(greet='never')
t = b.start()
g = subprocess.Popen([binary, '--port', 'bridge:' + b.path, '--video', 'headless'],
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                     text=True)
for _ in range(200):  # until the program has asked for the greeting
    if b.asks:
        break
    time.sleep(0.01)
g.terminate()
out, err = g.communicate(timeout=30)
b.close()
t.join(10)
if g.returncode != 128 + 15 or err:
    fail('SIGTERM while waiting for the greeting', f'status {g.returncode}, stderr {err!r}')

# A device this user may not open: the pseudo-terminal is root's, mode 0620.
if os.geteuid() == 0 and shutil.which('setpriv'):
    b = FakeBridge(samples_to_send=10)
    os.chmod(work, 0o755)
    probe = subprocess.run(['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups',
                            binary, '--version'], capture_output=True)
    if probe.returncode == 0:
        refused('a device without permission', b.path,
                f'glovescope: {b.path}: permission denied; join the', bridge=b, user='nobody')
    else:
        print('skipped: a device without permission (nobody cannot run the program here)')
        b.close()
else:
    print('skipped: a device without permission (needs root and setpriv)')

shutil.rmtree(work, ignore_errors=True)
if failures:
    print(f'bridge: {len(failures)} checks failed')
    sys.exit(1)
print('bridge: every run as the stand-in board sent it; every refusal one line')
