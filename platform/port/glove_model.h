// SPDX-License-Identifier: MIT
// The glove's end of the port lines: it watches the clock and latch lines the program drives,
// recognises the mode command, and shifts bytes out on the data line.  Which bytes it says is up
// to a source (its own motion or a scenario); this file only knows how they travel.
#pragma once
#include <cstdint>

// The wire as the glove knows it.  The program's end says the same in platform/wire.h; this is
// a copy on purpose, written from the glove's side, so that a constant gone wrong at one end
// shows as a glove that does not answer rather than hiding in a shared name.
// tests/unit/sim/sim_test.cpp compares the two.
inline constexpr uint8_t glove_clock_line = 0x01;  // in the data register, from the program
inline constexpr uint8_t glove_latch_line = 0x02;
inline constexpr uint8_t glove_status_data = 0x10;      // the data line in the status register
inline constexpr uint8_t glove_header = 0xA0;           // starts every high-resolution report
inline constexpr int glove_report_bytes = 9;            // header, six sample bytes, two trailing
inline constexpr uint64_t glove_report_period = 16700;  // units between reports of its own
// The mode command's bytes, as the glove expects them on the latch line, and how long both
// lines stay high before them: a byte load holds the latch high for a handful of units, so
// anything this long can only be the command.
inline constexpr uint8_t glove_mode_command[7] = {0x06, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01};
inline constexpr uint64_t glove_command_hold = 2000;

// What news may say besides a unit (the port's own names for them are in platform/port/backend.h).
inline constexpr uint64_t glove_news_on_write = UINT64_MAX;   // nothing until the program writes
inline constexpr uint64_t glove_news_never = UINT64_MAX - 1;  // nothing ever again

// What a source answers at a byte load, besides a byte 0..255.
inline constexpr int glove_idle = -1;  // nothing to say: the glove's usual filler
inline constexpr int glove_junk = -2;  // some non-header byte, different from load to load

// The glove's voice.  The model calls load() at every byte load, byte_done() once the loaded
// byte has been read out (or at the next load when it never was), and command_began() when a
// mode command starts, which interrupts the byte being read without finishing it.
class glove_source {
 public:
  virtual ~glove_source() = default;
  virtual int load(bool hires, uint64_t now) = 0;
  virtual void byte_done(uint64_t now) = 0;
  virtual void command_began() = 0;
  virtual bool unplugged() const = 0;  // the data line is an open input: it reads high
  // True once after the glove was unplugged and plugged in again, however quickly.
  virtual bool replugged() { return false; }
  // The first moment from which a load may bring something new (a report, a key, junk);
  // glove_news_on_write, or glove_news_never.  Cautious by default: any moment.
  virtual uint64_t news(bool, uint64_t now) const { return now; }
};

// A report as nine bytes on the wire.
struct glove_report {
  int8_t x, y, z;
  uint8_t b3, b4, code;
};
void glove_report_encode(const glove_report& r, uint8_t out[glove_report_bytes]);

// Starts a fresh glove (out of high-resolution mode, nothing loaded) speaking for source.
void glove_reset(glove_source* source, uint64_t now);
void glove_write(uint8_t data, uint64_t now);
uint8_t glove_read(uint64_t now);
bool glove_hires();
// When the glove may next say something new (glove_source::news); glove_news_on_write with no
// glove.
uint64_t glove_news(uint64_t now);
