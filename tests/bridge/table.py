#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The bridge board's table: each case a scenario played by the simulated glove behind the
board's firmware in the AVR simulator (bridge_sim), and glovescope on the board's
pseudo-terminal (--port bridge:PTY --record).  The recording is compared, sample for sample,
with the recording of the program's own simulated glove on the same scenario
(glovescope --port sim --record), and the status line's counts (--stats) with what the board's
wire showed.  One case, 'frames', reads the board's frames itself, below the program: the
greeting on request, the link's states and the mode command said once each time.

Usage: table.py CASE BRIDGE_SIM ELF GLOVESCOPE
CASE is one of the names in CASES.  Exit 0: passed; 1: failed; 77: skipped (no firmware or no
simulator in this build)."""
import os, re, select, signal, subprocess, sys, tempfile, termios, time, tty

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


# name: (scenario lines, harness options, the board's seconds, what else to check)
#   exact: every sample, the program ending after the last (--samples)
#   lossy: frames lost on the line; tail: the program opens the board in the middle
CASES = {
    'steady': (samples_scenario(200), [], 4.0, {'exact': True}),
    'replug': (samples_scenario(40) + ['unplug', 'wait 300000', 'plug'] + samples_scenario(40, 40),
               [], 7.5, {'exact': True, 'recommands': 1}),
    'silent': (['unplug'], [], 5.0, {'recommands': 1, 'silent': True}),
    # Bursts of noise on the data line, some with a header byte in them (seeds 135, 156, 180,
    # 256, 307): the bytes after it are taken for a sample, by the board as by the program.
    'noise': (sum((samples_scenario(12, 12 * k) + ['noise 8 %d' % seed]
                   for k, seed in enumerate([135, 7, 156, 9, 180, 11, 256, 13, 307, 15])), []),
              [], 4.5, {'exact': True, 'false_samples': True}),
    # Noise on the line itself: one reading in a hundred comes out wrong, wherever it falls
    # (headers lost, bytes damaged: the link has no checksum).  What the program shows is what
    # the board read off its wire, sample for sample.
    'line_noise': (samples_scenario(200), ['--line-noise', '10'], 3.5, {'board_truth': True}),
    'midstream': (samples_scenario(400), [], 5.0, {'open_at': 1.5, 'tail': True}),
    'dropped': (samples_scenario(250), ['--drop-every', '97', '--faults-from', '300'], 3.5,
                {'lossy': True}),
    'corrupted': (samples_scenario(250), ['--corrupt-every', '89', '--faults-from', '300'], 3.5,
                  {'lossy': True}),
    'reset': (samples_scenario(250), ['--reset-at', '1200'], 4.0, {'lossy': True, 'reset': True}),
    'frames': (samples_scenario(30) + ['unplug'], [], 5.5, {'frames': True}),
}


def sample_lines(lines):
    return [tuple(int(v, 0) & 0xff for v in l.split()[1:]) for l in lines if l.startswith('sample')]


def reference(glovescope, scenario, tmp):
    """The samples the program's own simulated glove gives on the scenario."""
    path = os.path.join(tmp, 'ref.scenario')
    with open(path, 'w') as f:
        f.write('\n'.join(scenario + ['key']) + '\n')
    rec = os.path.join(tmp, 'ref.record')
    subprocess.run([glovescope, '--port', 'sim', '--unit-ns', '0', '--video', 'headless',
                    '--readout', 'screen', '--scenario', path, '--record', rec],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=120)
    return sample_lines(open(rec))


def is_subsequence(got, want):
    it = iter(want)
    return all(any(g == w for w in it) for g in got)


def start_board(bridge_sim, elf, scenario_path, seconds, options):
    sim = subprocess.Popen([bridge_sim, elf, '--scenario', scenario_path, '--seconds', str(seconds)]
                           + options, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    if not line.startswith('pty '):
        sim.kill()
        raise RuntimeError('the harness gave no pseudo-terminal: %r %s' % (line, sim.stderr.read()))
    return sim, line.split(' ', 1)[1].strip()


def board_report(sim, timeout):
    """The harness's end: its report on standard error."""
    try:
        sim.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=30)
    return sim.stderr.read()


def read_frames(pty, sim, seconds):
    """The board's frames, read as the PC's port would: raw, stale input dropped, the greeting
    asked for."""
    fd = os.open(pty, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIFLUSH)
    os.write(fd, b'V')
    reader = FrameReader()
    begun = time.monotonic()
    deadline = begun + seconds * 10 + 30
    reader.asked_at = None  # greetings before the second request
    while sim.poll() is None and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                reader.feed(os.read(fd, 4096))
            except OSError:
                break
        if reader.asked_at is None and time.monotonic() - begun > 2:
            reader.asked_at = len(reader.greetings)
            os.write(fd, b'V')
    os.close(fd)
    return reader


def run_case(name, bridge_sim, elf, glovescope):
    scenario, options, seconds, more = CASES[name]
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        want = reference(glovescope, scenario, tmp)
        path = os.path.join(tmp, 'case.scenario')
        with open(path, 'w') as f:
            f.write('\n'.join(scenario) + '\n')
        # The board starts as the program opens its device, as an Uno does, unless the program
        # is to come in the middle.
        wait = [] if more.get('open_at') else ['--wait-open']
        board_read = os.path.join(tmp, 'board.samples')
        sim, pty = start_board(bridge_sim, elf, path, seconds,
                               options + wait + ['--samples-to', board_read])

        if more.get('frames'):
            reader = read_frames(pty, sim, seconds)
            err = board_report(sim, 30)
            return check_frames(reader, err, sim.returncode)

        if more.get('open_at'):
            time.sleep(more['open_at'])
        rec = os.path.join(tmp, 'bridge.record')
        cmd = [glovescope, '--port', 'bridge:' + pty, '--video', 'headless', '--readout', 'screen',
               '--record', rec, '--stats']
        if more.get('exact'):
            cmd += ['--samples', str(len(want))]
        run = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, timeout=seconds * 10 + 30)
        err = board_report(sim, 5 if more.get('exact') else seconds * 10 + 30)
        got = sample_lines(open(rec)) if os.path.exists(rec) else []
        read = sample_lines(open(board_read))

    stats = run.stderr.replace('\r', '\n').strip().splitlines()
    stats = stats[-1] if stats else ''
    print('%s: %d samples expected, %d recorded; glovescope ended %d' % (name, len(want), len(got),
                                                                       run.returncode))
    print(run.stderr.replace('\r', '\n').strip())
    print(err.strip())
    if sim.returncode != 0 or ' 0 wire faults' not in err:
        faults.append('the board\'s wire is wrong (the harness ended %d)' % sim.returncode)
    # The program ends after its samples (0), or as a lost glove ends a run when the board goes
    # away at the end of the case, its outputs complete.
    if run.returncode != 0 and 'lost the bridge' not in run.stderr:
        faults.append('glovescope failed: %d' % run.returncode)
    if more.get('exact') and run.returncode != 0:
        faults.append('glovescope did not end after its %d samples' % len(want))

    said = sample_lines(scenario)
    if more.get('board_truth'):
        # The last sample the board read may still have been on its way when it went.
        if got != read and got != read[:-1]:
            first = next((i for i, (a, b) in enumerate(zip(got, read)) if a != b), min(len(got), len(read)))
            faults.append('not what the board read: from %d on, got %s, read %s'
                          % (first, got[first:first + 2], read[first:first + 2]))
        if is_subsequence(read, want) or len(read) < len(want) // 3:
            faults.append('the noise did %s: %d samples read of %d'
                          % ('nothing' if is_subsequence(read, want) else 'too much', len(read), len(want)))
        return faults
    if more.get('false_samples') and want == said:
        faults.append('the noise holds no header byte: the case tests less than it says')
    if more.get('tail'):
        # In the middle: the rest of the stream from some sample on, none missing after the first.
        k = want.index(got[0]) if got and got[0] in want else -1
        if k <= 0 or got != want[k:k + len(got)] or k + len(got) != len(want):
            faults.append('not the stream\'s tail: from %d, %d samples of %d' % (k, len(got), len(want)))
    elif more.get('lossy'):
        # Frames lost on the line are lost, at most two for each byte damaged (a lost zero byte
        # joins two frames); none damaged is taken, and the rest is in order.  A reset loses at
        # most the frame on the line.  The status line counts what was lost.
        if not is_subsequence(got, want):
            faults.append('a sample that the glove never sent, or out of order')
        m = re.search(r'(\d+) dropped, (\d+) corrupted', err)
        hit = int(m.group(1)) + int(m.group(2)) if m else 0
        lost = len(want) - len(got)
        if lost > (1 if more.get('reset') else 2 * hit):
            faults.append('%d samples lost for %d bytes damaged' % (lost, hit))
        if not more.get('reset'):
            if hit == 0:
                faults.append('no byte was damaged: the case tests nothing')
            m = re.search(r'(\d+) samples? lost', stats)
            if not m or int(m.group(1)) != lost or 'damaged' not in stats:
                faults.append('the status line does not count the %d samples lost: %r' % (lost, stats))
    elif got != want:
        first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        faults.append('samples differ from %d on: got %s, want %s'
                      % (first, got[first:first + 2], want[first:first + 2]))

    # The mode command sent again: on the board's wire (all but the first at each start) and on
    # the program's status line alike.
    m = re.search(r'(\d+) mode commands', err)
    again = int(m.group(1)) - 1 - err.count('the board reset at') if m else -1
    if 'recommands' in more and again < more['recommands']:
        faults.append('the board sent the mode command again %d times' % again)
    m = re.search(r'mode command again (\d+) times?', stats)
    told = int(m.group(1)) if m else 0
    if not more.get('open_at') and told != again:
        faults.append('the status line says the mode command went again %d times, the wire %d'
                      % (told, again))
    if more.get('silent') and ('glove silent' not in stats or got):
        faults.append('the status line does not say the glove is silent: %r' % stats)
    return faults


def check_frames(reader, err, rc):
    faults = []
    print('frames: %d samples, %d frames damaged; link %s; greetings %s'
          % (len(reader.samples), reader.damaged, ''.join(reader.states), reader.greetings))
    print(err.strip())
    if rc != 0 or ' 0 wire faults' not in err:
        faults.append('the board\'s wire is wrong (the harness ended %d)' % rc)
    # One at start, or one for the first request (the start's may come before the reader drops
    # what is stale), and one for the second request.
    if any(v != 1 for v in reader.greetings) or reader.asked_at not in (1, 2) or \
            len(reader.greetings) != reader.asked_at + 1:
        faults.append('greetings %r, %s before the second request'
                      % (reader.greetings, reader.asked_at))
    seqs = [s for s, _ in reader.samples]
    if len(seqs) != 30 or seqs != list(range(30)):
        faults.append('samples numbered %r, not 0 to 29' % seqs)
    # Answering from the first sample; no answer a second after the last; the mode command once
    # after 502 polls; the heartbeat four times a second between.
    states = ''.join(reader.states)
    if not re.fullmatch(r'N*A+N+MN+', states):
        faults.append('link states %s' % states)
    if states.count('M') != 1:
        faults.append('the mode command said %d times' % states.count('M'))
    return faults


def main():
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
