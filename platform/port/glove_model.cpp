// SPDX-License-Identifier: MIT
// The glove's end of the port lines.  Everything here runs on the program's virtual time (the
// `now` of each access), so a run behaves the same whatever the length of a delay unit.
#include "platform/port/glove_model.h"

#include "platform/common/random.h"

namespace {

constexpr uint8_t clock_line = glove_clock_line;
constexpr uint8_t latch_line = glove_latch_line;
constexpr int command_bits = 8 * sizeof glove_mode_command;
constexpr uint64_t command_hold = glove_command_hold;
// Bits of the command come a few hundred units apart at most; a longer silence means the
// program gave up on it.
constexpr uint64_t command_silence = 1000;

uint64_t expected_command() {
  uint64_t bits = 0;
  for (uint8_t b : glove_mode_command) bits = bits << 8 | b;
  return bits;
}

struct wire {
  glove_source* source = nullptr;
  uint8_t lines = clock_line;  // as the program leaves them when idle
  uint64_t lines_since = 0;    // when the lines last changed
  bool latch_armed = false;    // the latch went high outside a command: its fall loads a byte
  uint8_t shift = 0;
  int shifted = 8;         // bits already clocked out of `shift`; 8: the line reads high
  bool owes_done = false;  // the loaded byte has not been reported read yet
  bool receiving = false;  // inside a mode command
  int bits = 0;
  uint64_t got = 0;
  uint64_t last_bit = 0;
  bool hires = false;
  bool open = false;  // the source says the line is an open input; asked only when it can change
  uint32_t status_noise = 0;
  uint32_t filler_noise = 0;
};

wire w;

// The source says whether the data line is an open input.  A glove plugged in again is in its
// power-on mode: out of high-resolution mode until the next mode command.
void look_at_line() {
  if (w.source->replugged()) {
    w.hires = false;
    w.receiving = false;
  }
  w.open = w.source->unplugged();
}

void finish_byte(uint64_t now) {
  if (!w.owes_done) return;
  w.owes_done = false;
  w.source->byte_done(now);
  look_at_line();
}

// Before high-resolution mode, and in gaps, the glove still answers every load; a reader must
// never take these for the start of a report.
uint8_t filler(int kind) {
  if (kind == glove_idle && w.hires) return 0x00;
  uint8_t b = static_cast<uint8_t>(random_xorshift(w.filler_noise) >> 8);
  return b == glove_header ? b ^ 0x01 : b;
}

void load_byte(uint64_t now) {
  finish_byte(now);
  int b = w.source->load(w.hires, now);
  look_at_line();
  w.shift = b >= 0 ? static_cast<uint8_t>(b) : filler(b);
  w.shifted = 0;
  w.owes_done = true;
}

void begin_command(uint64_t now) {
  w.receiving = true;
  w.bits = 0;
  w.got = 0;
  w.last_bit = now;
  w.hires = false;  // until the command has arrived whole
  w.latch_armed = false;
  w.shifted = 8;
  w.owes_done = false;  // the interrupted byte is not read; the source starts its report again
  w.source->command_began();
}

void take_command_bit(uint8_t lines, uint64_t now) {
  w.got = w.got << 1 | ((lines & latch_line) ? 1 : 0);
  w.last_bit = now;
  if (++w.bits < command_bits) return;
  w.receiving = false;
  w.hires = !w.open && w.got == expected_command();  // an unplugged glove hears nothing
}

void abandon_stale_command(uint64_t now) {
  if (w.receiving && now - w.last_bit > command_silence) w.receiving = false;
}

}  // namespace

void glove_report_encode(const glove_report& r, uint8_t out[glove_report_bytes]) {
  out[0] = glove_header;
  out[1] = static_cast<uint8_t>(r.x);
  out[2] = static_cast<uint8_t>(r.y);
  out[3] = static_cast<uint8_t>(r.z);
  out[4] = r.b3;
  out[5] = r.b4;
  out[6] = r.code;
  out[7] = 0x00;  // the trailing bytes carry nothing the program uses
  out[8] = 0x3F;
}

void glove_reset(glove_source* source, uint64_t now) {
  w = wire{};
  w.source = source;
  w.open = source && source->unplugged();
  w.lines_since = now;
  w.status_noise = 0x2545F491u;
  w.filler_noise = 0x9E3779B9u;
}

void glove_write(uint8_t data, uint64_t now) {
  if (!w.source) return;  // no glove until the port is opened
  data &= clock_line | latch_line;
  abandon_stale_command(now);
  if (!w.receiving && w.lines == (clock_line | latch_line) && now - w.lines_since >= command_hold)
    begin_command(now);

  uint8_t before = w.lines;
  w.lines = data;
  if (data != before) w.lines_since = now;
  uint8_t rose = data & ~before, fell = before & ~data;

  if (w.receiving) {
    // The latch line carries the bit; the clock's low pulse says when to take it.
    if (fell & clock_line) take_command_bit(data, now);
    return;
  }
  if (rose & latch_line) w.latch_armed = true;
  if ((fell & latch_line) && w.latch_armed) {
    w.latch_armed = false;
    load_byte(now);
    return;
  }
  if ((rose & clock_line) && !(data & latch_line) && w.shifted < 8) w.shifted++;
}

uint8_t glove_read(uint64_t now) {
  abandon_stale_command(now);
  bool high = true;
  if (w.shifted < 8 && !w.receiving && w.source && !w.open) high = (w.shift >> (7 - w.shifted)) & 1;
  if (w.source && !w.receiving && w.shifted == 7) finish_byte(now);

  // The other status lines float: a reader that does not mask them must read nonsense.
  uint8_t other = static_cast<uint8_t>(random_xorshift(w.status_noise) >> 11) & ~glove_status_data;
  if (other == 0) other = 0x08;
  return other | (high ? glove_status_data : 0);
}

bool glove_hires() {
  return w.hires;
}

uint64_t glove_news(uint64_t now) {
  return w.source ? w.source->news(w.hires, now) : glove_news_on_write;
}
