// SPDX-License-Identifier: MIT
// The glove link on the wire, named once: which register bits are the glove's lines, how a
// sample travels, the mode command's bytes and the waits that shape them.  The link (glove/)
// speaks it; the decoder, the stretched-transfer tap and the waveform (outputs/) listen
// to it.  The simulated glove keeps its own copy (platform/port/glove_model.h) on purpose, as the
// other end of the wire: tests/unit/sim/sim_test.cpp compares the two.
#pragma once
#include <cstdint>

// Data register bits: the lines to the glove.  Status register bit 4: the line from it.
constexpr uint8_t clock_line = 0x01;
constexpr uint8_t latch_line = 0x02;
constexpr uint8_t data_line = 0x10;
constexpr uint8_t idle_level = clock_line;  // between transfers: clock high, latch low

// A sample: the header byte, then the six bytes kept, then two trailing bytes, each one a
// whole byte read (a latch pulse, then eight readings each followed by a clock pulse).
constexpr unsigned header_byte = 0xA0;
constexpr int sample_bytes = 6;
constexpr int trailing_bytes = 2;
constexpr int byte_bits = 8;

// The waits, in delay units.  A latch pulse is this long high; bytes of a sample, and the
// mode command's bytes, are this far apart.
constexpr uint16_t latch_units = 6;
constexpr uint16_t byte_pause = 150;

// The mode command's bytes, sent on the latch line most significant bit first.  The command
// opens with the latch held high for 4750 units and closes with it high for 1246: anything
// held this long is the command, never a byte's latch pulse.
constexpr uint8_t mode_command_bytes[7] = {0x06, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01};
constexpr uint64_t command_hold = 2000;
