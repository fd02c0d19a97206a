// SPDX-License-Identifier: MIT
// The bridge's frame reader, byte by byte as the serial line gives them: a table of streams (a
// reader that starts mid-frame, bits flipped, bytes lost, frames cut short, junk, overlong runs,
// bodies full of zeros) and what must come out of each: the good frames whole and in order,
// nothing damaged taken for a frame, and the damaged ones counted.
#include "platform/port/bridge_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes encode(const bytes& body_without_crc) {
  bytes body = body_without_crc;
  uint16_t crc = bridge_crc16(body.data(), unsigned(body.size()));
  body.push_back(uint8_t(crc >> 8));
  body.push_back(uint8_t(crc & 0xFF));
  bytes out(body.size() + 2);
  out.resize(bridge_cobs_encode(body.data(), unsigned(body.size()), out.data()));
  return out;
}
bytes sample(uint8_t seq, bytes six) {
  bytes b = {bridge_sample, seq};
  b.insert(b.end(), six.begin(), six.end());
  return encode(b);
}
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
bytes flipped(bytes f, size_t at, uint8_t bit) {
  f[at] ^= bit;
  return f;
}
bytes without(bytes f, size_t at) {
  f.erase(f.begin() + long(at));
  return f;
}
bytes first(const bytes& f, size_t n) {
  return bytes(f.begin(), f.begin() + long(n));
}
bytes last(const bytes& f, size_t n) {
  return bytes(f.end() - long(n), f.end());
}

// What came out, as text: "S07 01 02 03 04 05 06" a frame (type, then payload in hex).
std::string show(const bridge_frame& f) {
  std::string s(1, char(f.type));
  char h[4];
  for (unsigned i = 0; i < f.len; ++i) {
    snprintf(h, sizeof h, "%02x%s", f.payload[i], i + 1 < f.len ? " " : "");
    s += h;
  }
  return s;
}

struct run_result {
  std::vector<std::string> frames;
  unsigned long damaged;
};
run_result run(const bytes& stream) {
  bridge_reader r;
  bridge_frame f;
  run_result out;
  for (uint8_t b : stream)
    if (bridge_take(r, b, f)) out.frames.push_back(show(f));
  out.damaged = r.damaged;
  return out;
}

const bytes s1 = sample(1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
const bytes s2 = sample(2, {0xA0, 0x00, 0xFF, 0x00, 0x00, 0x04});
const bytes zeros = sample(3, {0, 0, 0, 0, 0, 0});
const bytes greeting = encode({bridge_greeting, 'G', 'S', 'B', 'R', bridge_protocol_version});
const std::string t1 = "S01 10 20 30 40 50 60", t2 = "S02 a0 00 ff 00 00 04",
                  t3 = "S03 00 00 00 00 00 00", tg = "G47 53 42 52 01";

struct stream_case {
  const char* name;
  bytes stream;
  std::vector<std::string> frames;
  unsigned long damaged;
};

TEST(BridgeFrames, TakesEveryGoodFrameAndNoDamagedOne) {
  bytes long_run(300, 0x5A);
  // A valid encoding with a good CRC, but a body longer than any frame.
  bytes too_big = encode({bridge_sample, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A code byte that points past the frame's end.
  bytes past_end = {0x09, 'S', 1, 0};
  const stream_case cases[] = {
      {"a board that has just started: the first frame whole", greeting + s1, {tg, t1}, 0},
      {"opened mid-frame: its end is dropped, uncounted", last(s1, 6) + s2, {t2}, 0},
      {"opened mid-frame at a zero byte inside the frame's bytes", last(s2, 4) + s1, {t1}, 0},
      {"bodies full of zero bytes", zeros + s2 + zeros, {t3, t2, t3}, 0},
      {"a bit flipped in the payload", s1 + flipped(s2, 4, 0x10) + s1, {t1, t1}, 1},
      {"a bit flipped in the CRC", s1 + flipped(s2, s2.size() - 2, 0x01) + s1, {t1, t1}, 1},
      {"a COBS code byte flipped", s1 + flipped(s2, 0, 0x02) + s1, {t1, t1}, 1},
      {"a byte lost", s1 + without(s2, 5) + s2, {t1, t2}, 1},
      {"the closing zero lost: two frames run together",
       s1 + first(s2, s2.size() - 1) + s1 + s2,
       {t1, t2},
       1},
      {"a frame cut short by the next", s1 + first(s2, 6) + bytes{0} + s1, {t1, t1}, 1},
      {"junk between frames", s1 + bytes{0x11, 0x22, 0x33, 0} + s2, {t1, t2}, 1},
      {"a long run of junk with no zero", s1 + long_run + bytes{0} + s2, {t1, t2}, 1},
      {"a frame longer than any there is", s1 + too_big + s2, {t1, t2}, 1},
      {"a code that points past the end", s1 + past_end + s2, {t1, t2}, 1},
      {"zero bytes between frames are nothing", s1 + bytes{0, 0, 0} + s2, {t1, t2}, 0},
      {"a frame with no payload", encode({bridge_link}) + s1, {"L", t1}, 0},
      {"type and CRC missing: too short", s1 + bytes{0x02, 'S', 0} + s1, {t1, t1}, 1},
  };
  for (const stream_case& c : cases) {
    run_result r = run(c.stream);
    EXPECT_EQ(r.frames, c.frames) << c.name;
    EXPECT_EQ(r.damaged, c.damaged) << c.name;
  }
}

// Every sample there can be, in frames as the board makes them, back to back: each comes out
// as it went in, whatever zeros and header bytes it holds, whatever its CRC's bytes are.
TEST(BridgeFrames, EverySampleComesOutAsItWentIn) {
  bytes stream;
  std::vector<std::string> want;
  uint32_t r = 12345;
  for (int i = 0; i < 3000; ++i) {
    bytes six(6);
    for (uint8_t& b : six) {
      r = r * 1103515245u + 12345u;
      uint8_t v = uint8_t(r >> 16);
      b = (v & 3) == 0 ? 0 : (v & 7) == 1 ? 0xA0 : v;  // zeros and header bytes often
    }
    stream = stream + sample(uint8_t(i), six);
    bridge_frame f{bridge_sample, {uint8_t(i)}, 7};
    for (int k = 0; k < 6; ++k) f.payload[1 + k] = six[size_t(k)];
    want.push_back(show(f));
  }
  run_result got = run(stream);
  EXPECT_EQ(got.damaged, 0u);
  ASSERT_EQ(got.frames.size(), want.size());
  EXPECT_EQ(got.frames, want);
}

TEST(BridgeFrames, MissingSamplesCountedFromTheSequence) {
  struct gap {
    int last;
    uint8_t seq;
    unsigned missing;
  };
  const gap gaps[] = {
      {-1, 7, 0},   // the first: nothing before it counts
      {6, 7, 0},    // the next
      {6, 9, 2},    // two lost
      {255, 0, 0},  // the numbers wrap
      {250, 3, 8},  // lost across the wrap
  };
  for (const gap& g : gaps)
    EXPECT_EQ(bridge_missing(g.last, g.seq), g.missing) << g.last << " then " << int(g.seq);
}

}  // namespace
