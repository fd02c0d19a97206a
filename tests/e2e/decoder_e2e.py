#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
'''The glove link decoder (sigrok/glovelink), run by the real sigrok-cli on
glovescope's own waveforms.

Every sample the program recorded comes out of the decoder, in order and
exact, and every byte it read; the mode command is recognised with its seven
bytes. Doctored waveforms give their warning and no wrong sample. The same
capture as a sigrok session file, and redrawn with the edge timing of real
hardware at a logic analyzer's samplerate, decodes the same.

Usage: decoder_e2e.py path/to/glovescope SOURCE_DIR
Exits 77 (skipped) when sigrok-cli is not installed.
'''

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

GLOVESCOPE = None
SOURCE = None
WORK = None

HIRES = (0x06, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01)
TICKS = 1  # VCD steps (1 us) in a delay unit, in a run with --unit-ns 0

# A decoder stacked on glovelink: it prints what glovelink hands on to
# stacked sigrok, one annotation a packet.
PROBE = '''
import sigrokdecode as srd

class Decoder(srd.Decoder):
    api_version = 3
    id = 'glovelink_probe'
    name = 'Glove link probe'
    longname = 'Glove link probe'
    desc = 'The glove link decoder output, as text.'
    license = 'gplv2+'
    inputs = ['glovelink']
    outputs = []
    tags = ['PC']
    annotations = (('packet', 'Packet'),)

    def reset(self):
        pass

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def decode(self, ss, es, data):
        ptype, value = data
        if ptype == 'SAMPLE':
            text = 'sample ' + ' '.join('%d' % v for v in value)
        elif ptype == 'BYTE':
            text = 'byte %d' % value
        elif ptype == 'MODE':
            text = 'mode %s %s' % (' '.join('%d' % v for v in value[0]), value[1])
        else:
            text = 'unknown %r' % (data,)
        self.put(ss, es, self.out_ann, [0, [text]])
'''

# Samples back to back and after a wait, every control code by name and one
# by value, and 0xA0 (the header's value) as sample bytes.
BASE = '''
sample 10 -20 30 0 255 0
sample -96 127 -128 160 2 4
wait 20000
sample 1 2 3 4 5 2
sample 7 8 9 10 11 255
key
'''

SCENARIOS = {
    'values': BASE,
    'junk between samples': '''
sample 100 -100 50 1 2 0
gap 3
sample -1 1 -1 1 1 1
noise 12 7
sample 0 0 0 0 0 0
wait 9000
sample 127 -128 127 255 255 4
key
''',
    'one sample': '''
sample 5 5 5 5 5 5
key
''',
}

# Long enough without a report that the program sends the mode command again.
RECOMMAND = '''
sample 1 2 3 4 5 6
wait 5000000
sample 7 8 9 10 11 12
key
'''


def signed(b):
    return b - 256 if b & 0x80 else b


class Run:
    '''One run of glovescope on a scenario: its waveform, its recording, and
    the bytes it read and mode commands it sent, from its text trace.'''

    cache = {}

    @classmethod
    def of(cls, scenario, unit_ns=0):
        key = (scenario, unit_ns)
        if key not in cls.cache:
            cls.cache[key] = cls(scenario, unit_ns, len(cls.cache))
        return cls.cache[key]

    def __init__(self, scenario, unit_ns, n):
        base = os.path.join(WORK, 'run%d' % n)
        with open(base + '.scenario', 'w') as f:
            f.write(scenario)
        self.vcd = base + '.vcd'
        self.run(base, unit_ns, '--trace', self.vcd, '--record', base + '.record')
        self.run(base, unit_ns, '--trace', base + '.trace')
        self.samples = []
        with open(base + '.record') as f:
            for line in f:
                if line.startswith('sample '):
                    self.samples.append(tuple(int(v) for v in line.split()[1:]))
        bits = []
        self.modes = 0
        with open(base + '.trace') as f:
            for line in f:
                if line.startswith('port_read '):
                    bits.append((int(line.split()[2], 16) >> 4) & 1)
                elif line.strip() == 'fdelay 4750':
                    self.modes += 1
        self.bytes = []
        for i in range(0, len(bits) - len(bits) % 8, 8):
            v = 0
            for b in bits[i:i + 8]:
                v = v << 1 | b
            self.bytes.append(v)
        # Where the program found each sample: a poll that reads the header
        # is followed by the sample's eight bytes.
        self.headers = []
        i = 0
        while i < len(self.bytes):
            if self.bytes[i] == 0xA0:
                self.headers.append(i)
                i += 9
            else:
                i += 1

    @staticmethod
    def run(base, unit_ns, *args):
        cmd = [GLOVESCOPE, '--video', 'headless', '--unit-ns', str(unit_ns),
               '--scenario', base + '.scenario'] + list(args)
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True, timeout=120)


class Decoded:
    '''What sigrok-cli printed for glovelink and the probe stacked on it.'''

    def __init__(self, out):
        self.raw = out
        self.samples, self.bytes, self.modes = [], [], []
        self.sample_anns, self.mode_anns, self.warnings = [], [], []
        for line in out.splitlines():
            span, _, rest = line.partition(' ')
            who, _, text = rest.partition(': ')
            if who == 'glovelink_probe-1':
                kind, *values = text.split()
                if kind == 'sample':
                    self.samples.append(tuple(int(v) for v in values))
                elif kind == 'byte':
                    self.bytes.append(int(values[0]))
                elif kind == 'mode':
                    self.modes.append((tuple(int(v) for v in values[:7]),
                                       values[7] == 'True'))
                else:
                    raise AssertionError('probe: ' + text)
            elif who == 'glovelink-1':
                m = re.fullmatch(r'Sample: x (-?\d+), y (-?\d+), z (-?\d+), '
                                 r'byte 3 0x(..), byte 4 0x(..), (.*)', text)
                if m:
                    code = m.group(6)
                    code = int(code[7:], 16) if code.startswith('code 0x') \
                        else int(code.split()[1])
                    self.sample_anns.append(
                        (int(m.group(1)), int(m.group(2)), int(m.group(3)),
                         int(m.group(4), 16), int(m.group(5), 16), code))
                elif text.startswith(('High-resolution mode command:',
                                      'Mode command, not high-resolution:')):
                    self.mode_anns.append(text)
                else:
                    self.warnings.append(text)
            elif line:
                raise AssertionError('sigrok-cli: ' + line)


def sigrok(*args):
    r = subprocess.run(['sigrok-cli'] + list(args), capture_output=True, text=True,
                       timeout=300)
    if r.returncode != 0 or r.stderr.strip():
        raise AssertionError('sigrok-cli %s: status %d: %s' %
                             (' '.join(args), r.returncode, r.stderr))
    return r.stdout


def decode(path, input_opts=None, unit=None):
    args = ['-i', path]
    if input_opts:
        args += ['-I', input_opts]
    pd = 'glovelink' if unit is None else 'glovelink:unit=%g' % unit
    args += ['-P', pd + ',glovelink_probe',
             '-A', 'glovelink=sample:mode:warning,glovelink_probe',
             '--protocol-decoder-samplenum']
    return Decoded(sigrok(*args))


class Wave:
    '''glovescope's waveform, as a list of changes per line, to doctor.'''

    def __init__(self, path):
        with open(path) as f:
            text = f.read()
        head, body = text.split('$enddefinitions $end\n', 1)
        self.head = head + '$enddefinitions $end\n'
        self.lines = {'c': [], 'l': [], 'd': []}
        t = 0
        for line in body.splitlines():
            if line.startswith('#'):
                t = int(line[1:])
            elif line and not line.startswith('$'):
                changes = self.lines[line[1:]]
                if changes and changes[-1][0] == t:
                    changes.pop()
                changes.append((t, line[0]))
        self.end = t

    def write(self, path):
        at = {}
        for ident, changes in self.lines.items():
            for t, v in changes:
                at.setdefault(t, []).append(v + ident)
        with open(path, 'w') as f:
            f.write(self.head)
            for t in sorted(at):
                f.write('#%d\n%s\n' % (t, '\n'.join(at[t])))
            f.write('#%d\n' % max(self.end, max(at) + 1))
        return path

    def level(self, ident, t):
        v = 'x'
        for ct, cv in self.lines[ident]:
            if ct > t:
                break
            v = cv
        return v

    def edges(self, ident, v):
        return [t for t, cv in self.lines[ident] if cv == v]

    def next_edge(self, ident, v, t):
        return min((e for e in self.edges(ident, v) if e > t), default=None)

    def set_level(self, ident, t0, t1, v):
        '''The line holds v from t0 until t1, and as before from t1 on.'''
        after = self.level(ident, t1)
        kept = [c for c in self.lines[ident] if not t0 <= c[0] <= t1]
        kept += [(t0, v), (t1, after)]
        kept.sort()
        self.lines[ident] = []
        for t, cv in kept:  # no change that changes nothing
            if cv != (self.lines[ident][-1][1] if self.lines[ident] else None):
                self.lines[ident].append((t, cv))

    def erase(self, t0, t1):
        '''Nothing happens on any line from t0 to t1.'''
        for ident in self.lines:
            self.set_level(ident, t0, t1, self.level(ident, t0 - 1))

    def shift(self, t0, delta):
        '''Everything from t0 on happens delta steps later.'''
        for ident, changes in self.lines.items():
            self.lines[ident] = [(t + delta if t >= t0 else t, v) for t, v in changes]
        self.end += delta

    def byte_reads(self):
        '''Each latch pulse followed by eight clock pulses: one byte read,
        as (latch rise, latch fall, [(clock fall, clock rise)] * 8).'''
        rises = self.edges('l', '1')
        clock_falls = self.edges('c', '0')
        reads = []
        for i, rise in enumerate(rises):
            fall = self.next_edge('l', '0', rise)
            if fall - rise > 1000 * TICKS:
                continue  # the mode command's latch-high period
            until = rises[i + 1] if i + 1 < len(rises) else self.end + 1
            # (The program's last write takes the clock low for good.)
            pulses = [(f, self.next_edge('c', '1', f))
                      for f in clock_falls if fall < f < until]
            pulses = [p for p in pulses if p[1] is not None]
            if len(pulses) == 8:
                reads.append((rise, fall, pulses))
        return reads

    def command(self):
        '''The first mode command: its latch-high period and 56 clock pulses.'''
        for rise in self.edges('l', '1'):
            if self.next_edge('l', '0', rise) - rise > 1000 * TICKS:
                pulses = [(f, self.next_edge('c', '1', f))
                          for f in self.edges('c', '0') if f > rise][:56]
                return rise, pulses
        raise AssertionError('no mode command in the waveform')


class OwnWaveforms(unittest.TestCase):
    '''glovescope's own waveforms decode to exactly what the program got.'''

    def check_faithful(self, run, d):
        self.assertEqual(d.samples, run.samples)
        self.assertEqual(d.sample_anns, run.samples)
        self.assertEqual(d.bytes, run.bytes)
        self.assertEqual(d.modes, [(HIRES, True)] * run.modes)
        self.assertEqual(d.mode_anns, ['High-resolution mode command: '
                                       '06 C1 08 00 02 FF 01'] * run.modes)
        self.assertEqual(d.warnings, [])

    def test_scenarios(self):
        for name, scenario in SCENARIOS.items():
            with self.subTest(scenario=name):
                run = Run.of(scenario)
                self.assertTrue(run.samples, 'the run recorded no sample')
                self.check_faithful(run, decode(run.vcd))

    def test_delay_units(self):
        # A run with a delay unit of 2 us (and 1 us a port access): decoded with
        # its own unit or a shorter one the waits are all long enough; with a
        # longer one every latch pulse is short, and the samples still come.
        run = Run.of(SCENARIOS['one sample'], unit_ns=2000)
        for unit in (2, 1):
            with self.subTest(unit=unit):
                self.check_faithful(run, decode(run.vcd, unit=unit))
        with self.subTest(unit=4):
            d = decode(run.vcd, unit=4)
            self.assertEqual(d.samples, run.samples)
            self.assertEqual(d.modes, [(HIRES, True)] * run.modes)
            self.assertIn('Latch pulse 3.2 units, shorter than 6', d.warnings)
            # Each wait measured at half its length, and the port accesses in
            # it (a microsecond each, two at most) a quarter of a unit each.
            for w in d.warnings:
                m = re.fullmatch(r'.* ([\d.]+) units, shorter than (\d+)', w)
                self.assertTrue(m, w)
                self.assertAlmostEqual(float(m.group(1)), int(m.group(2)) / 2 + 0.25,
                                       delta=0.3, msg=w)

    def test_session_file(self):
        run = Run.of(BASE)
        sr = os.path.join(WORK, 'base.sr')
        sigrok('-i', run.vcd, '-o', sr)
        everything = ['-P', 'glovelink', '--protocol-decoder-samplenum']
        self.assertEqual(sigrok('-i', sr, *everything), sigrok('-i', run.vcd, *everything))
        self.check_faithful(run, decode(sr))


def doctored(doctor):
    '''Decodes BASE's waveform after doctor(wave, reads, headers) changed it.'''
    run = Run.of(BASE)
    wave = Wave(run.vcd)
    reads = wave.byte_reads()
    assert len(reads) == len(run.bytes), 'byte reads in the waveform and the trace differ'
    doctor(wave, reads, run.headers)
    return decode(wave.write(os.path.join(WORK, 'doctored.vcd')))


def bit_window(read, b):
    '''Where the data line carries bit b (0: the first read, the MSB).'''
    rise, fall, pulses = read
    return (fall if b == 0 else pulses[b - 1][1]), pulses[b][1]


def flip_bit(wave, read, b):
    t0, t1 = bit_window(read, b)
    seen = wave.level('d', read[2][b][0] - 1)  # as read, just before the clock falls
    wave.set_level('d', t0, t1, '1' if seen == '0' else '0')


def flip_header_msb(wave, reads, headers):
    flip_bit(wave, reads[headers[1]], 0)


def flip_y_msb(wave, reads, headers):
    flip_bit(wave, reads[headers[0] + 2], 0)


def shorten_latch_pulse(wave, reads, headers):
    rise, fall, _ = reads[headers[2] + 3]  # z
    wave.set_level('l', rise + 3 * TICKS, fall, '0')


def stretch_latch_pulse(wave, reads, headers):
    # Held up for 1000 units inside a latch pulse: long, but no mode command.
    _, fall, _ = reads[headers[2] + 2]  # y
    wave.shift(fall, 1000 * TICKS)


def cut_byte_short(wave, reads, headers):
    _, _, pulses = reads[headers[2] + 2]  # y
    wave.erase(pulses[5][0], pulses[7][1])


def shorten_wait_before_byte3(wave, reads, headers):
    wave.shift(reads[headers[0] + 4][0], -100 * TICKS)


def shorten_poll_wait(wave, reads, headers):
    wave.shift(reads[headers[1] + 9][0], -4000 * TICKS)


def hold_up_before_z(wave, reads, headers):
    wave.shift(reads[headers[1] + 3][0], 3000 * TICKS)


def header_for_z(wave, reads, headers):
    # Held up long enough for the glove to begin a report: z reads 0xA0.
    z = reads[headers[1] + 3]
    flip_bit(wave, z, 2)
    wave.shift(z[0], 8000 * TICKS)


def flip_command_bit(wave, reads, headers):
    _, pulses = wave.command()
    wave.set_level('l', pulses[14][1], pulses[15][1], '0')  # the last bit of 0xC1


def shorten_latch_high(wave, reads, headers):
    rise, _ = wave.command()
    fall = wave.next_edge('l', '0', rise)
    wave.set_level('l', rise, fall - 1000 * TICKS, '0')
    wave.set_level('l', fall - 1000 * TICKS, fall, '1')


class DoctoredWaveforms(unittest.TestCase):
    '''A fault put into a waveform gives its warning, and no wrong sample.'''

    def test_faults(self):
        base = Run.of(BASE).samples
        without = lambda i: base[:i] + base[i + 1:]
        y_flipped = [(base[0][0], signed((base[0][1] & 0xFF) ^ 0x80)) + base[0][2:]] + base[1:]
        # What the program stores, header or not.
        z_header = base[:1] + [base[1][:2] + (signed(0xA0),) + base[1][3:]] + base[2:]
        cases = (
            # name, doctor, warnings (in order), samples, mode command bytes
            ('a header bit flipped', flip_header_msb,
             [r'Sample byte with no header before it'], without(1), HIRES),
            ('a sample bit flipped', flip_y_msb, [], y_flipped, HIRES),
            ('a latch pulse shortened', shorten_latch_pulse,
             [r'Latch pulse 3\.0 units, shorter than 6'], base, HIRES),
            ('a latch pulse stretched', stretch_latch_pulse, [], base, HIRES),
            ('a byte cut short', cut_byte_short,
             [r'Byte cut short: 5 of 8 bits',
              r'Sample cut short: 1 of 8 bytes after the header'], without(2), HIRES),
            ('a wait between sample bytes shortened', shorten_wait_before_byte3,
             [r'Wait before byte 3 52\.0 units, shorter than 150'], base, HIRES),
            ('a poll wait shortened', shorten_poll_wait,
             [r'Wait before a poll 4002\.0 units, shorter than 8000'], base, HIRES),
            ('the program held up inside a sample', hold_up_before_z,
             [r'Long wait before z: 3152\.0 units'], base, HIRES),
            ('a header where a sample byte was due', header_for_z,
             [r'Header where z was expected'], z_header, HIRES),
            ('a mode command bit flipped', flip_command_bit, [], base,
             (0x06, 0xC0, 0x08, 0x00, 0x02, 0xFF, 0x01)),
            ('the latch-high period shortened', shorten_latch_high,
             [r'Latch-high period 1000\.0 units, shorter than 4750'], base, HIRES),
        )
        for name, doctor, warnings, samples, command in cases:
            with self.subTest(fault=name):
                d = doctored(doctor)
                self.assertEqual(len(d.warnings), len(warnings), d.warnings)
                for got, want in zip(d.warnings, warnings):
                    self.assertRegex(got, '^' + want)
                self.assertEqual(d.samples, samples)
                self.assertEqual(d.sample_anns, samples)
                self.assertEqual(d.modes, [(command, command == HIRES)])


def real_timing(wave, path, access_ns=1000, data_ns=300, jitter_ns=150, start=0):
    '''Redraws a waveform of a run with --unit-ns 0 (each delay unit 1 us,
    each port access 1 us of its own, in steps of 1 us) as a real port would
    show it: the data line settling data_ns after the edge that moved it,
    every edge off by up to jitter_ns; in steps of 10 ns, from start (a step
    of the original) on.'''
    stamps = sorted({t for changes in wave.lines.values() for t, _ in changes})
    real = {t: t * access_ns for t in stamps}
    seed = 12345
    out = {}
    for ident, changes in wave.lines.items():
        level, moved = None, []
        for t, v in changes:
            if t <= start:
                level = v
                continue
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            ns = real[t] + (data_ns if ident == 'd' else 0)
            if jitter_ns:
                ns += seed % (2 * jitter_ns) - jitter_ns
            moved.append((ns, v))
        out[ident] = (level, moved)
    # A capture begun late starts 5 us before the first edge it has.
    origin = 0
    if start:
        origin = min(moved[0][0] for _, moved in out.values() if moved) - 5000
    at = {0: [(level or 'x') + ident for ident, (level, _) in out.items()]}
    for ident, (_, moved) in out.items():
        for ns, v in moved:
            at.setdefault((ns - origin) // 10, []).append(v + ident)
    end = max(at) + 1000
    with open(path, 'w') as f:
        head = re.sub(r'\$comment .*? \$end', '$comment redrawn with real edge timing $end',
                      wave.head)
        f.write(head.replace('$timescale 1 us $end', '$timescale 10 ns $end'))
        for t in sorted(at):
            f.write('#%d\n%s\n' % (t, '\n'.join(at[t])))
        f.write('#%d\n' % end)
    return path


class RealCaptures(unittest.TestCase):
    '''Waveforms with the timing of real hardware, sampled as a logic analyzer
    would, decode as glovescope's own.'''

    def test_samplerates(self):
        cases = (
            # scenario, sigrok's downsampling of 10 ns steps, samplerate
            (BASE, 5, '20 MHz'),
            (BASE, 25, '4 MHz'),
            (RECOMMAND, 25, '4 MHz, the mode command sent again'),
        )
        for scenario, downsample, name in cases:
            with self.subTest(capture=name):
                run = Run.of(scenario)
                path = real_timing(Wave(run.vcd), os.path.join(WORK, 'real.vcd'))
                d = decode(path, 'vcd:downsample=%d' % downsample)
                self.assertEqual(d.samples, run.samples)
                self.assertEqual(d.bytes, run.bytes)
                self.assertEqual(d.modes, [(HIRES, True)] * run.modes)
                self.assertEqual(d.warnings, [])

    def test_capture_begun_mid_sample(self):
        # The analyzer started in the middle of the second sample's y: the
        # rest of that sample is no sample, the ones after it all come.
        run = Run.of(BASE)
        wave = Wave(run.vcd)
        reads = wave.byte_reads()
        start = reads[run.headers[1] + 2][2][3][0]
        path = real_timing(wave, os.path.join(WORK, 'late.vcd'), start=start)
        d = decode(path, 'vcd:downsample=25')
        self.assertEqual(d.samples, run.samples[2:])
        self.assertEqual(d.modes, [])
        self.assertIn('Sample byte with no header before it', d.warnings)


def main():
    global GLOVESCOPE, SOURCE, WORK
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    GLOVESCOPE, SOURCE = sys.argv[1], sys.argv[2]
    if shutil.which('sigrok-cli') is None:
        print('sigrok-cli not installed: the decoder is not checked')
        sys.exit(77)
    WORK = tempfile.mkdtemp(prefix='glovelink-')
    try:
        sigrok = os.path.join(WORK, 'sigrok')
        shutil.copytree(os.path.join(SOURCE, 'sigrok', 'glovelink'),
                        os.path.join(sigrok, 'glovelink'))
        probe = os.path.join(sigrok, 'glovelink_probe')
        os.makedirs(probe)
        with open(os.path.join(probe, '__init__.py'), 'w') as f:
            f.write('from .pd import Decoder\n')
        with open(os.path.join(probe, 'pd.py'), 'w') as f:
            f.write(PROBE)
        os.environ['SIGROKDECODE_DIR'] = sigrok
        result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
