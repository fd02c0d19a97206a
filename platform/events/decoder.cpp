// SPDX-License-Identifier: MIT
#include "platform/events/decoder.h"

#include "platform/common/chain.h"
#include "platform/events/tap.h"
#include "platform/wire.h"

namespace {

sample_listener* listeners;
uint64_t decoded;

uint8_t last_write = 0xff;
uint64_t rise_at;
int bits = byte_bits;  // readings taken of the current byte; byte_bits: no byte in progress
uint8_t cur;
uint64_t byte_unit, byte_rise;

// Framing: 0 waiting for a header; 1..6 taking the sample's bytes; 7..8 the trailing bytes,
// which may hold any value and must not be taken for a header.
constexpr int frame_last = sample_bytes + trailing_bytes;
int frame;
link_sample s;

void got_byte(uint8_t b) {
  if (frame == 0) {
    if (b == header_byte) {
      frame = 1;
      s.unit = byte_unit;
      s.latch_rise = byte_rise;
    }
    return;
  }
  if (frame <= sample_bytes) {
    s.bytes[frame - 1] = b;
    if (frame == sample_bytes) {
      ++decoded;
      for (sample_listener *l = listeners, *n; l; l = n) {
        n = l->next;
        if (l->sample) l->sample(s);
      }
    }
  } else if (frame == frame_last) {
    for (sample_listener *l = listeners, *n; l; l = n) {
      n = l->next;
      if (l->frame_end) l->frame_end(byte_unit);
    }
  }
  frame = frame == frame_last ? 0 : frame + 1;
}

// The end of a latch pulse starts a byte; readings before it belong to no byte.  Most writes
// are clock pulses, which leave the latch as it was: they cost one test.
void decode_write(uint8_t v, uint64_t unit) {
  bool latch_moved = (last_write ^ v) & latch_line;
  last_write = v;
  if (!latch_moved) return;
  if (v & latch_line) {
    rise_at = unit;
    return;
  }
  if (unit - rise_at >= command_hold) {
    frame = 0;  // a sample cut short by the command is no sample
    for (sample_listener *l = listeners, *n; l; l = n) {
      n = l->next;
      if (l->command) l->command(rise_at);
    }
  }
  bits = 0;
  cur = 0;
  byte_unit = unit;
  byte_rise = rise_at;
}

void decode_read(uint8_t v, uint64_t) {
  if (bits >= byte_bits) return;
  cur = uint8_t(cur << 1 | ((v & data_line) ? 1 : 0));
  if (++bits == byte_bits) got_byte(cur);
}

wire_tap wire = {decode_write, decode_read, nullptr};

}  // namespace

void decoder_start() {
  tap_attach(&wire);
}

void decoder_listen(sample_listener* l) {
  chain_add(listeners, l);
}
void decoder_unlisten(sample_listener* l) {
  chain_remove(listeners, l);
}

uint64_t decoder_samples() {
  return decoded;
}

void decoder_reset() {
  tap_detach(&wire);
  listeners = nullptr;
  decoded = 0;
  last_write = 0xff;
  rise_at = 0;
  bits = byte_bits;
  cur = 0;
  byte_unit = byte_rise = 0;
  frame = 0;
  s = link_sample{};
}
