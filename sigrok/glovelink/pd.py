# SPDX-License-Identifier: MIT
## This file is part of glovescope (MIT licence, see LICENSE).

import sigrokdecode as srd

'''
OUTPUT_PYTHON format:

Packet:
[<ptype>, <data>]

<ptype>:
 - 'BYTE': <data> is the byte read (0..255), for every complete byte read;
   ss and es are its latch rise and its eighth clock rise.
 - 'SAMPLE': <data> is a tuple (x, y, z, b3, b4, code): x, y and z as signed
   numbers (-128..127), the rest 0..255, for every sample read whole (header,
   six bytes and two trailing bytes); ss is the header's latch rise, es the
   last trailing byte's end. A sample that was cut short gives none.
 - 'MODE': <data> is a tuple (command_bytes, hires): the seven bytes carried
   on the latch line, and True when they are the high-resolution command; ss
   is the opening latch pulse (or the long latch-high period when no opening
   was seen), es the 56th bit's clock rise. A command cut short gives none.

Examples:
 ['BYTE', 0xa0]
 ['SAMPLE', (10, -20, 30, 0, 255, 0)]
 ['MODE', ((0x06, 0xc1, 0x08, 0x00, 0x02, 0xff, 0x01), True)]
'''

class SamplerateError(Exception):
    pass

class UnitError(Exception):
    pass

HEADER = 0xa0
HIRES = (0x06, 0xc1, 0x08, 0x00, 0x02, 0xff, 0x01)
COMMAND_BITS = 8 * len(HIRES)

# The program's waits, in delay units.
LATCH_PULSE = 6          # latch high in every latch pulse
OPENING_PULSE = 6        # before and between the mode command's opening clock pulses
OPENING_QUIET = 16950    # after the opening, before the long latch-high period
COMMAND_HOLD = 4750      # the long latch-high period
COMMAND_BIT = 6          # from one command bit's clock rise to the next bit
COMMAND_BYTE = 6 + 150   # ... and to the first bit of the next command byte
COMMAND_TAIL = 6 + 150 + 1090  # from the last bit to the latch's fall
SAMPLE_BYTE = 150        # before each sample byte after x
POLL = 8000              # before each poll
POLL_AFTER_COMMAND = 30000 + 30000 + 8000  # from the command's end to its first poll

# Where the decoder draws its lines, in delay units.
HOLD_IS_COMMAND = 500    # a latch held high longer is the mode command's
QUIET_IS_POLL = 2000     # a byte read after more quiet is a poll
COMMAND_SILENCE = 1000   # a command bit after more quiet: the command was cut short

# A wait is short when it comes out shorter than this share of its nominal
# length, less one sample for the edges' own uncertainty.
TOLERANCE = 0.95

FIELDS = ('x', 'y', 'z', 'byte 3', 'byte 4', 'control code',
          'trailing byte 1', 'trailing byte 2')
SAMPLE_BYTES = len(FIELDS)

CODES = {
    0: 'restart filters',
    2: 'freeze box',
    4: 'clear screen',
}

def signed(b):
    return b - 256 if b & 0x80 else b

def code_text(code):
    if code in CODES:
        return 'code %d (%s)' % (code, CODES[code])
    return 'code 0x%02X' % code

class Ann:
    BIT, BYTE, HEADER, FIELD, CODE, TRAILING, POLL, LEFTOVER, SAMPLE, \
    OPENING, HOLD, MODE_BIT, MODE_BYTE, MODE, WARNING = range(15)

class Byte:
    def __init__(self, ss, quiet):
        self.ss = ss            # the latch rise
        self.quiet = quiet      # (ss, es) of the quiet before it, or None
        self.latch_fall = None
        self.bits = []          # [bit, ss, es]; es None until the clock rises
        self.falls = []
        self.bit_start = None

    def es(self):
        if self.bits and self.bits[-1][2] is not None:
            return self.bits[-1][2]
        if self.falls:
            return self.falls[-1]
        return self.latch_fall

    def value(self):
        v = 0
        for b in self.bits:
            v = (v << 1) | b[0]
        return v

class Decoder(srd.Decoder):
    api_version = 3
    id = 'glovelink'
    name = 'Glove link'
    longname = 'Glove link over a parallel port'
    desc = 'Bytes, samples and the mode command between glovescope and the glove.'
    license = 'mit'
    inputs = ['logic']
    outputs = ['glovelink']
    tags = ['PC']
    channels = (
        {'id': 'clock', 'name': 'Clock', 'desc': 'Clock line (DB-25 pin 2, D0)'},
        {'id': 'latch', 'name': 'Latch', 'desc': 'Latch line (DB-25 pin 3, D1)'},
        {'id': 'data', 'name': 'Data', 'desc': 'Data line (DB-25 pin 13, Select)'},
    )
    options = (
        {'id': 'unit', 'desc': 'Delay unit (us)', 'default': 1.0},
    )
    annotations = (
        ('bit', 'Bit'),
        ('byte', 'Byte'),
        ('header', 'Header'),
        ('field', 'Sample byte'),
        ('code', 'Control code'),
        ('trailing', 'Trailing byte'),
        ('poll', 'Poll without a header'),
        ('leftover', 'Byte outside a sample'),
        ('sample', 'Sample'),
        ('opening', 'Mode command opening'),
        ('hold', 'Mode command latch-high period'),
        ('mode-bit', 'Mode command bit'),
        ('mode-byte', 'Mode command byte'),
        ('mode', 'Mode command'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('bits', 'Bits', (Ann.BIT,)),
        ('bytes', 'Bytes', (Ann.BYTE,)),
        ('fields', 'Fields', (Ann.HEADER, Ann.FIELD, Ann.CODE, Ann.TRAILING,
            Ann.POLL, Ann.LEFTOVER)),
        ('samples', 'Samples', (Ann.SAMPLE,)),
        ('mode-bits', 'Mode command bits', (Ann.MODE_BIT,)),
        ('mode-bytes', 'Mode command bytes', (Ann.OPENING, Ann.HOLD,
            Ann.MODE_BYTE)),
        ('modes', 'Mode commands', (Ann.MODE,)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.state = 'UNKNOWN'
        self.clock = self.latch = self.data = None
        self.last_edge = None   # the last edge of the clock or latch line
        self.latch_rise = None
        self.quiet = None
        self.byte = None
        self.partial = None     # a byte whose reading a latch rise broke off
        self.stray = None       # [ss, es, count] of clock pulses outside a read
        self.cmd = None
        self.sample = None      # [ss, bytes] of the sample being read
        self.sample_es = None   # the end of its last byte
        self.leftover = False   # the bytes at sample spacing belong to no sample
        self.after_command = False

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        self.out_python = self.register(srd.OUTPUT_PYTHON)

    def putx(self, ss, es, data):
        self.put(ss, es, self.out_ann, data)

    def putp(self, ss, es, data):
        self.put(ss, es, self.out_python, data)

    def warn(self, ss, es, texts):
        self.putx(ss, es, [Ann.WARNING, texts])

    def units(self, samples):
        return samples / self.unit

    # Warns when the stretch ss..es is short of its nominal length.
    def check(self, ss, es, nominal, what):
        if es - ss + 1 >= nominal * self.unit * TOLERANCE:
            return
        self.warn(ss, es, ['%s %.1f units, shorter than %d' %
                           (what, self.units(es - ss), nominal),
                           'Short %s' % what.lower(), 'Short'])

    # --- Byte reads -------------------------------------------------------

    def emit_bits(self, byte):
        for bit, ss, es in byte.bits:
            self.putx(ss, es if es is not None else ss, [Ann.BIT, ['%d' % bit]])

    def byte_done(self, es):
        byte = self.byte
        self.byte = None
        self.emit_bits(byte)
        v = byte.value()
        self.putx(byte.ss, es, [Ann.BYTE, ['Byte 0x%02X' % v, '0x%02X' % v,
                                           '%02X' % v]])
        self.putp(byte.ss, es, ['BYTE', v])
        self.framing(v, byte.ss, es, byte.quiet)

    def byte_cut_short(self, byte):
        self.emit_bits(byte)
        es = byte.es()
        self.warn(byte.ss, es, ['Byte cut short: %d of 8 bits' % len(byte.bits),
                                'Byte cut short', 'Cut'])
        if self.sample is not None:
            self.sample_cut_short(es)
            self.leftover = True

    def flush_stray(self):
        if self.stray is None:
            return
        ss, es, count = self.stray
        self.stray = None
        if count:
            self.warn(ss, es, ['Clock pulses outside a byte read: %d' % count,
                               'Stray clock pulses', 'Stray'])

    # --- Samples ----------------------------------------------------------

    def sample_cut_short(self, es):
        ss, got = self.sample
        self.sample = None
        self.warn(ss, es, ['Sample cut short: %d of %d bytes after the header' %
                           (len(got), SAMPLE_BYTES), 'Sample cut short', 'Cut'])

    def framing(self, v, ss, es, quiet):
        # The program reads the eight bytes after a header whatever they are,
        # and so does the decoder; outside a sample the quiet before a byte
        # tells a poll from a sample byte that lost its header.
        if quiet is None:
            is_poll = True
        else:
            is_poll = quiet[1] - quiet[0] > QUIET_IS_POLL * self.unit
        if self.sample is not None:
            if is_poll and quiet is not None:
                what = FIELDS[len(self.sample[1])]
                if v == HEADER:
                    self.warn(ss, es, ['Header where %s was expected' % what,
                                       'Header too early', 'Hdr'])
                else:
                    self.warn(quiet[0], quiet[1], [
                        'Long wait before %s: %.1f units' %
                        (what, self.units(quiet[1] - quiet[0])),
                        'Long wait', 'Long'])
            self.sample_byte(v, ss, es, quiet)
            return
        if not is_poll:
            # Read at sample spacing, yet no header was seen before it.
            if not self.leftover:
                self.warn(ss, es, ['Sample byte with no header before it',
                                   'No header', 'No hdr'])
                self.leftover = True
            self.putx(ss, es, [Ann.LEFTOVER, ['Not in a sample: 0x%02X' % v,
                                              '0x%02X' % v, '?']])
            return
        self.leftover = False
        if quiet is not None:
            if self.after_command:
                self.check(quiet[0], quiet[1], POLL_AFTER_COMMAND,
                           'Wait after the mode command')
            else:
                self.check(quiet[0], quiet[1], POLL, 'Wait before a poll')
        self.after_command = False
        if v != HEADER:
            self.putx(ss, es, [Ann.POLL, ['Poll: 0x%02X, no header' % v,
                                          'Poll 0x%02X' % v, 'P']])
            return
        self.putx(ss, es, [Ann.HEADER, ['Header 0xA0', 'Header', 'H']])
        self.sample = [ss, []]
        self.sample_es = es

    def sample_byte(self, v, ss, es, quiet):
        got = self.sample[1]
        k = len(got)
        if k > 0:
            self.check(quiet[0], quiet[1], SAMPLE_BYTE,
                       'Wait before %s' % FIELDS[k])
        got.append(v)
        self.sample_es = es
        if k < 3:
            n = signed(v)
            self.putx(ss, es, [Ann.FIELD, ['%s: %d' % (FIELDS[k], n),
                                           '%s %d' % (FIELDS[k], n), '%d' % n]])
        elif k < 5:
            self.putx(ss, es, [Ann.FIELD, ['%s: 0x%02X' % (FIELDS[k].capitalize(), v),
                                           'B%d 0x%02X' % (k, v), '%02X' % v]])
        elif k == 5:
            name = CODES.get(v, '0x%02X' % v)
            self.putx(ss, es, [Ann.CODE, ['Control %s' % code_text(v),
                                          name.capitalize(), '%02X' % v]])
        else:
            self.putx(ss, es, [Ann.TRAILING, ['%s: 0x%02X' % (FIELDS[k].capitalize(), v),
                                              'Trailing 0x%02X' % v, 'T']])
        if k + 1 < SAMPLE_BYTES:
            return
        sample_ss = self.sample[0]
        self.sample = None
        x, y, z, b3, b4, code = got[:6]
        x, y, z = signed(x), signed(y), signed(z)
        self.putx(sample_ss, es, [Ann.SAMPLE, [
            'Sample: x %d, y %d, z %d, byte 3 0x%02X, byte 4 0x%02X, %s' %
            (x, y, z, b3, b4, code_text(code)),
            'Sample %d %d %d 0x%02X 0x%02X 0x%02X' % (x, y, z, b3, b4, code),
            'S']])
        self.putp(sample_ss, es, ['SAMPLE', (x, y, z, b3, b4, code)])

    # --- The mode command -------------------------------------------------

    def begin_command(self, n):
        hold_ss = self.latch_rise
        opening = self.partial
        self.partial = None
        ss = hold_ss
        if opening is not None:
            ss = opening.ss
            es = opening.es()
            pulses = len(opening.bits)
            self.putx(opening.ss, es, [Ann.OPENING, [
                'Opening: latch pulse, %d clock pulses' % pulses,
                'Opening', 'O']])
            self.check(opening.ss, opening.latch_fall, LATCH_PULSE, 'Latch pulse')
            # Each clock pulse comes a wait after the latch's fall or the
            # pulse before.
            before = opening.latch_fall
            for i, (bit, fall) in enumerate(zip(opening.bits, opening.falls)):
                self.check(before, fall, OPENING_PULSE,
                           'Wait before opening clock pulse %d' % (i + 1))
                before = bit[2] if bit[2] is not None else fall
            self.check(es, hold_ss, OPENING_QUIET, 'Wait after the opening')
        if self.sample is not None:
            self.sample_cut_short(self.sample_es)
        self.leftover = False
        self.putx(hold_ss, n, [Ann.HOLD, [
            'Latch held high: %.1f units' % self.units(n - hold_ss),
            'Latch high', 'L']])
        self.check(hold_ss, n, COMMAND_HOLD, 'Latch-high period')
        self.cmd = {'ss': ss, 'bits': [], 'bit_start': n, 'last_rise': None}
        self.state = 'CMD'

    def command_fall(self, n):
        cmd = self.cmd
        bits = cmd['bits']
        if cmd['last_rise'] is not None:
            if len(bits) % 8:
                self.check(cmd['last_rise'], n, COMMAND_BIT,
                           'Wait between command bits')
            else:
                self.check(cmd['last_rise'], n, COMMAND_BYTE,
                           'Wait between command bytes')
        bits.append([self.latch, cmd['bit_start'], None])

    def command_rise(self, n):
        cmd = self.cmd
        bits = cmd['bits']
        if not bits or bits[-1][2] is not None:
            return
        bits[-1][2] = n
        cmd['bit_start'] = n
        cmd['last_rise'] = n
        self.putx(bits[-1][1], n, [Ann.MODE_BIT, ['%d' % bits[-1][0]]])
        if len(bits) % 8 == 0:
            v = 0
            for b in bits[-8:]:
                v = (v << 1) | b[0]
            self.putx(bits[-8][1], n, [Ann.MODE_BYTE, [
                'Command byte 0x%02X' % v, '0x%02X' % v, '%02X' % v]])
        if len(bits) < COMMAND_BITS:
            return
        values = []
        for i in range(0, COMMAND_BITS, 8):
            v = 0
            for b in bits[i:i + 8]:
                v = (v << 1) | b[0]
            values.append(v)
        values = tuple(values)
        hex_bytes = ' '.join('%02X' % v for v in values)
        if values == HIRES:
            texts = ['High-resolution mode command: %s' % hex_bytes,
                     'High-resolution mode command', 'Hi-res']
        else:
            texts = ['Mode command, not high-resolution: %s' % hex_bytes,
                     'Not high-resolution', 'Not hi-res']
        self.putx(cmd['ss'], n, [Ann.MODE, texts])
        self.putp(cmd['ss'], n, ['MODE', (values, values == HIRES)])
        self.after_command = True
        self.state = 'CMD_TAIL' if self.latch else 'IDLE'

    def command_cut_short(self):
        cmd = self.cmd
        self.cmd = None
        es = cmd['last_rise'] if cmd['last_rise'] is not None else cmd['bit_start']
        self.warn(cmd['ss'], es, ['Mode command cut short: %d of %d bits' %
                                  (len(cmd['bits']), COMMAND_BITS),
                                  'Mode command cut short', 'Cut'])
        self.state = 'IDLE'

    # --- Line edges -------------------------------------------------------

    def on_latch(self, n, level):
        if self.state == 'CMD':
            if n - self.last_edge <= COMMAND_SILENCE * self.unit:
                return  # the latch carries the next bit, taken at the clock's fall
            self.command_cut_short()
        if self.state == 'CMD_TAIL':
            if level == 0:
                self.check(self.cmd['last_rise'], n, COMMAND_TAIL,
                           'Latch high after the command bytes')
                self.state = 'IDLE'
                return
            self.state = 'IDLE'
        if self.state == 'UNKNOWN':
            if self.clock == 1 and level == 0:
                self.state = 'IDLE'
            return
        self.flush_stray()
        if level:
            if self.state == 'BYTE':
                self.partial = self.byte
                self.byte = None
            self.quiet = None if self.last_edge is None else (self.last_edge, n)
            self.latch_rise = n
            self.state = 'LATCH'
            return
        if self.state != 'LATCH':
            return
        # A long latch-high period that ends in the latch's fall is the mode
        # command's when its opening came before it; otherwise it is a latch
        # pulse the program was held up in.
        if n - self.latch_rise > HOLD_IS_COMMAND * self.unit and self.partial is not None:
            self.begin_command(n)
            return
        self.check(self.latch_rise, n, LATCH_PULSE, 'Latch pulse')
        if self.partial is not None:
            self.byte_cut_short(self.partial)
            self.partial = None
        self.byte = Byte(self.latch_rise, self.quiet)
        self.byte.latch_fall = n
        self.byte.bit_start = n
        self.state = 'BYTE'

    def on_clock(self, n, level):
        if self.state == 'CMD' and n - self.last_edge > COMMAND_SILENCE * self.unit:
            self.command_cut_short()
        if self.state == 'CMD_TAIL':
            self.state = 'IDLE'
        if self.state == 'UNKNOWN':
            if level == 1 and self.latch == 0:
                self.state = 'IDLE'
            return
        if self.state == 'CMD':
            if level:
                self.command_rise(n)
            else:
                self.command_fall(n)
            return
        if self.state == 'LATCH':
            if n - self.latch_rise > HOLD_IS_COMMAND * self.unit:
                if level == 0:
                    self.begin_command(n)
                    self.command_fall(n)
            elif level == 0:
                self.warn(n, n, ['Clock pulse during the latch pulse',
                                 'Clock in latch pulse', 'Clk'])
            return
        if self.state == 'BYTE':
            byte = self.byte
            if level == 0:
                # The program read the data line just before taking the clock low.
                byte.bits.append([self.data, byte.bit_start, None])
                byte.falls.append(n)
                return
            if not byte.bits or byte.bits[-1][2] is not None:
                return
            byte.bits[-1][2] = n
            byte.bit_start = n
            if len(byte.bits) == 8:
                self.state = 'IDLE'
                self.byte_done(n)
            return
        # Idle: a clock pulse with no latch pulse before it.
        if level == 0:
            if self.stray is None:
                self.stray = [n, n, 0]
        elif self.stray is not None:
            self.stray[1] = n
            self.stray[2] += 1

    def decode(self):
        if not self.samplerate:
            raise SamplerateError('Cannot decode without samplerate.')
        if self.options['unit'] <= 0:
            raise UnitError('The delay unit must be longer than 0 us.')
        self.unit = self.options['unit'] * 1e-6 * self.samplerate

        self.clock, self.latch, self.data = self.wait()
        if self.clock == 1 and self.latch == 0:
            self.state = 'IDLE'
        # The data line matters only while a byte is read: leaving it out of
        # the other waits saves a condition on nearly every sample.
        lines = [{0: 'e'}, {1: 'e'}]
        lines_and_data = [{0: 'e'}, {1: 'e'}, {2: 'e'}]
        while True:
            conds = lines_and_data if self.state == 'BYTE' else lines
            clock, latch, data = self.wait(conds)
            n = self.samplenum
            if latch != self.latch:
                self.latch = latch
                self.on_latch(n, latch)
                self.last_edge = n
            if clock != self.clock:
                self.clock = clock
                self.on_clock(n, clock)
                self.last_edge = n
            self.data = data
