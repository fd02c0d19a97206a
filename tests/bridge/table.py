#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The bridge board's table: each case a scenario played by the simulated glove behind the
board's firmware in the AVR simulator (bridge_sim), the samples the PC receives compared, sample
for sample, with those the program's own simulated glove gives on the same scenario
(glovescope --port sim --record).

Usage: table.py CASE BRIDGE_SIM ELF GLOVESCOPE
CASE is one of the names in CASES, or 'list'.  Exit 0: passed; 1: failed; 77: skipped (no
firmware or no simulator in this build)."""
import os, re, select, subprocess, sys, tempfile, termios, time, tty

SKIP = 77
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from bridge_frames import FrameReader  # noqa: E402


def samples_scenario(n, start=0):
    """n samples, each unlike the others (x, y and z walk, byte 3 counts)."""
    out = []
    for i in range(start, start + n):
        out.append('sample %d %d %d %d %d %d' % ((i % 200) - 100, 100 - (i % 200), (i * 7) % 256 - 128,
                                                 i % 256, (i * 3) % 256, (i // 256) % 2 * 8 + 1))
    return out


# name: (scenario lines, harness options, board seconds, what else to check)
CASES = {
    'steady': (samples_scenario(200), [], 3.0, {}),
    'replug': (samples_scenario(40) + ['unplug', 'wait 300000', 'plug'] + samples_scenario(40, 40),
               [], 6.5, {'states': 'NAMA'}),
    'silent': (['unplug'], [], 5.0, {'no_samples': True, 'recommands': 1}),
    # Bursts of noise on the data line, some with a header byte in them (seeds 135, 156, 180,
    # 256, 307): the bytes after it are taken for a sample, by the board as by the program.
    'noise': (sum((samples_scenario(12, 12 * k) + ['noise 8 %d' % seed]
                   for k, seed in enumerate([135, 7, 156, 9, 180, 11, 256, 13, 307, 15])), []),
              [], 3.5, {'false_samples': True}),
    'midstream': (samples_scenario(400), [], 4.5, {'open_at': 1.5, 'tail': True}),
    'dropped': (samples_scenario(250), ['--drop-every', '97', '--faults-from', '300'], 3.5,
                {'lossy': True}),
    'corrupted': (samples_scenario(250), ['--corrupt-every', '89', '--faults-from', '300'], 3.5,
                  {'lossy': True}),
    'reset': (samples_scenario(250), ['--reset-at', '1200'], 4.0, {'lossy': True, 'greetings': 2,
                                                                   'reset': True}),
}


def reference(glovescope, scenario, tmp):
    """The samples the program's own simulated glove gives on the scenario."""
    path = os.path.join(tmp, 'ref.scenario')
    with open(path, 'w') as f:
        f.write('\n'.join(scenario + ['key']) + '\n')
    rec = os.path.join(tmp, 'ref.record')
    subprocess.run([glovescope, '--port', 'sim', '--unit-ns', '0', '--video', 'headless',
                    '--readout', 'screen', '--scenario', path, '--record', rec],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=120)
    return [tuple(int(v) & 0xff for v in l.split()[1:]) for l in open(rec) if l.startswith('sample')]


def is_subsequence(got, want):
    it = iter(want)
    return all(any(g == w for w in it) for g in got)


def run_case(name, bridge_sim, elf, glovescope):
    scenario, options, seconds, more = CASES[name]
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        want = reference(glovescope, scenario, tmp)
        path = os.path.join(tmp, 'case.scenario')
        with open(path, 'w') as f:
            f.write('\n'.join(scenario) + '\n')
        sim = subprocess.Popen([bridge_sim, elf, '--scenario', path, '--seconds', str(seconds)]
                               + options, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = sim.stdout.readline()
        if not line.startswith('pty '):
            sim.kill()
            print(sim.stderr.read())
            return ['the harness gave no pseudo-terminal: %r' % line]
        pty = line.split(' ', 1)[1].strip()
        begun = time.monotonic()
        if 'open_at' in more:
            time.sleep(more['open_at'])
        fd = os.open(pty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIFLUSH)  # what came before the reader opened is stale
        os.write(fd, b'V')  # and so the greeting is asked for again
        reader = FrameReader()
        while True:
            r, _, _ = select.select([fd], [], [], 0.2)
            if r:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b''
                reader.feed(data)
            if sim.poll() is not None:
                break
            if time.monotonic() - begun > seconds * 10 + 30:
                sim.kill()
                faults.append('the harness ran on far past its time')
                break
        try:
            while True:
                r, _, _ = select.select([fd], [], [], 0.1)
                if not r:
                    break
                data = os.read(fd, 4096)
                if not data:
                    break
                reader.feed(data)
        except OSError:
            pass
        os.close(fd)
        err = sim.stderr.read()
        sim.wait()

    got = [s for _, s in reader.samples]
    print('%s: %d samples expected, %d received, %d frames damaged; link %s; %d greetings'
          % (name, len(want), len(got), reader.damaged, ''.join(reader.states) or '-',
             len(reader.greetings)))
    print(err.strip())
    if sim.returncode != 0:
        faults.append('the harness ended with status %d' % sim.returncode)
    if ' 0 wire faults' not in err:
        faults.append('the board\'s wire is wrong')
    if any(v != 1 for v in reader.greetings):
        faults.append('a greeting of another version: %r' % reader.greetings)
    if len(reader.greetings) < more.get('greetings', 1):
        faults.append('greetings: %d' % len(reader.greetings))

    if more.get('no_samples'):
        if got:
            faults.append('samples from a glove that never answers')
        if reader.states.count('M') < more['recommands']:
            faults.append('the mode command went out %d times' % reader.states.count('M'))
        if 'A' in reader.states:
            faults.append('a glove that never answers said to answer')
    elif more.get('tail'):
        # The reader came in the middle: what it has is the rest of the stream from some sample
        # on, none damaged, none missing after the first.
        k = want.index(got[0]) if got and got[0] in want else -1
        if k <= 0 or got != want[k:k + len(got)] or k + len(got) != len(want):
            faults.append('not the stream\'s tail: from %d, %d samples of %d' % (k, len(got), len(want)))
    elif more.get('lossy'):
        # Frames lost on the line are lost, at most two for each byte damaged (a lost zero byte
        # joins two frames); none damaged is taken, and the rest is in order.  A reset loses
        # at most the frame on the line.
        if not is_subsequence(got, want):
            faults.append('a sample that the glove never sent, or out of order')
        m = re.search(r'(\d+) dropped, (\d+) corrupted', err)
        hit = int(m.group(1)) + int(m.group(2)) if m else 0
        allowed = 1 if more.get('reset') else 2 * hit
        if len(want) - len(got) > allowed:
            faults.append('%d samples lost for %d bytes damaged' % (len(want) - len(got), hit))
        if not more.get('reset') and (hit == 0 or reader.damaged == 0):
            faults.append('no frame was damaged: the case tests nothing')
    else:
        said = [tuple(int(v) & 0xff for v in l.split()[1:]) for l in scenario if l.startswith('sample')]
        if more.get('false_samples') and want == said:
            faults.append('the noise holds no header byte: the case tests less than it says')
        if got != want:
            first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            faults.append('samples differ from %d on: got %s, want %s'
                          % (first, got[first:first + 2], want[first:first + 2]))
    # The mode command is said once each time it goes out again, never by a heartbeat: as
    # often as the wire shows it, but for the first at each start.
    m = re.search(r'(\d+) mode commands', err)
    sent = int(m.group(1)) - 1 - err.count('the board reset at') if m else -1
    said = reader.states.count('M')
    if not more.get('open_at') and said != sent:
        faults.append('the mode command said %d times, sent %d' % (said, sent))
    if 'states' in more:
        seq = ''.join(c for i, c in enumerate(reader.states) if i == 0 or reader.states[i - 1] != c)
        if not is_subsequence(list(more['states']), list(seq)):
            faults.append('link states %s, not through %s' % (seq, more['states']))
    return faults


def main():
    if len(sys.argv) == 2 and sys.argv[1] == 'list':
        print(' '.join(CASES))
        return 0
    name, bridge_sim, elf, glovescope = sys.argv[1:5]
    if not bridge_sim or not os.path.exists(bridge_sim) or not os.path.exists(elf):
        print('SKIP: no AVR tools (gcc-avr, avr-libc, libsimavr-dev, libelf-dev) in this build: '
              'the bridge board is not tested')
        return SKIP
    faults = run_case(name, bridge_sim, elf, glovescope)
    for f in faults:
        print('FAIL: %s: %s' % (name, f))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
