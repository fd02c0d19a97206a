# SPDX-License-Identifier: MIT
## This file is part of glovescope (MIT licence, see LICENSE).

'''
The glove link: three lines of a PC parallel port between glovescope and
the glove. The program drives the clock line (DB-25 pin 2, D0) and the latch
line (pin 3, D1); the glove answers on the data line (pin 13, Select).

Byte reads: a latch pulse (latch high for 6 delay units with the clock high)
makes the glove load a byte at the latch's fall; the program then reads the
data line eight times, most significant bit first, with a short low clock
pulse after each reading. A bit is taken as the level of the data line just
before the clock line falls: the program reads it with the clock high, as its
last access before the write that takes the clock low, so on any capture the
level there is the one the program saw, and the glove has had the longest
time to settle it after the latch fall or the clock rise.

Samples: a poll (one byte read after a wait of 8000 units) that finds the
header byte 0xA0 is followed at once by eight more byte reads: x, y, z
(signed), bytes 3 and 4, the control code, and two trailing bytes, with 150
units of quiet before each byte after x.

The mode command: a latch pulse and four clock pulses, then the latch held
high for 4750 units, then seven command bytes carried on the latch line (its
level at each fall of the clock is a bit, most significant first); the
high-resolution command is 06 C1 08 00 02 FF 01.

The decoder works from edges and the samplerate alone. The 'unit' option is
the length of one delay unit in microseconds (glovescope's --unit-ns / 1000);
a latch pulse or a wait that comes out more than 5% (and one sample) shorter
than its nominal length is warned about. Longer ones are not: the program's
waits are minimums.

Like the program, the decoder takes the eight bytes after a header as the
sample, whatever they are. A wait as long as a poll's (over 2000 units)
before one of them is warned about, and so is a header there. Outside a
sample, a byte read after less quiet than that is no poll: it cannot be a
header, and is shown as a byte outside any sample. A latch held high for
more than 500 units is the mode command's latch-high period when the
command's opening came before it, or when the clock pulses while it is high.
'''

from .pd import Decoder
