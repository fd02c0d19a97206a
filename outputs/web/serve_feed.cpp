// SPDX-License-Identifier: MIT
#include "outputs/web/serve_feed.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "outputs/stream.h"
#include "platform/clock/clock.h"
#include "platform/common/screen.h"
#include "platform/events/decoder.h"
#include "platform/events/shown.h"

namespace {

// An event as three words, each stored and loaded whole, so that a reader racing the run's
// next lap of the ring reads words it can tell are stale, never half-written ones.
struct slot {
  std::atomic<uint64_t> bytes;  // the six bytes, then x and y as shown
  std::atomic<uint64_t> n;      // the sample's number << 2 | has_shown << 1 | link
  std::atomic<uint64_t> unit;
};
slot ring[feed_ring];
std::atomic<uint64_t> published;  // events the server may read
uint64_t end_;                    // events stored (the run's own); end_ - published is 0 or 1
uint64_t sample_n;
stream_link link_state;
std::atomic<uint64_t> link_now;  // unit << 1 | up

void store(uint64_t i, const feed_event& e) {
  uint64_t b = 0;
  for (int k = 0; k < 6; ++k) b |= uint64_t(e.bytes[k]) << (8 * k);
  b |= uint64_t(e.shown[0]) << 48 | uint64_t(e.shown[1]) << 56;
  slot& s = ring[i % feed_ring];
  s.bytes.store(b, std::memory_order_relaxed);
  s.n.store(e.n << 2 | uint64_t(e.has_shown) << 1 | uint64_t(e.link), std::memory_order_relaxed);
  s.unit.store(e.unit, std::memory_order_relaxed);
}

// What was stored becomes visible, the words of the slot before the count that covers them.
void publish() {
  published.store(end_, std::memory_order_release);
}

// An event is held, unpublished, until the next one (or the long wait) comes: a sample waits for
// the values the main loop shows.
void push(const feed_event& e) {
  publish();
  // The slot's words after the count: a reader that sees any of them then sees the count too.
  std::atomic_thread_fence(std::memory_order_release);
  store(end_++, e);
}

// Inside the read of the sample's sixth byte: store and return.
void on_sample(const link_sample& s) {
  if (stream_link_sample(link_state)) {
    link_now.store(s.unit << 1 | 1, std::memory_order_relaxed);
    push(feed_event{true, false, {1}, {}, 0, s.unit});
  }
  feed_event e{false, false, {}, {}, ++sample_n, s.unit};
  memcpy(e.bytes, s.bytes, 6);
  push(e);
}

void on_command(uint64_t unit) {
  if (!stream_link_command(link_state)) return;
  link_now.store(unit << 1, std::memory_order_relaxed);
  push(feed_event{true, false, {0}, {}, 0, unit});
}

sample_listener samples = {on_sample, nullptr, on_command, nullptr};

// The main loop shows the sample it just received, after both filters, before the next wait.
void on_shown(const uint8_t* bytes) {
  if (end_ == published.load(std::memory_order_relaxed)) return;  // already out
  slot& s = ring[(end_ - 1) % feed_ring];
  uint64_t n = s.n.load(std::memory_order_relaxed);
  if (n & 3) return;  // a change of the link, or shown already
  uint64_t b = s.bytes.load(std::memory_order_relaxed) & 0xffffffffffffull;
  s.bytes.store(b | uint64_t(bytes[0]) << 48 | uint64_t(bytes[1]) << 56, std::memory_order_relaxed);
  s.n.store(n | 2, std::memory_order_relaxed);
}
shown_listener shown = {on_shown, nullptr};

// The pictures: three frames; the run fills frames[fill], the server reads frames[take], and
// `middle` holds the third's index, with `fresh` set while it is one the server has not taken.
feed_frame frames[3];
constexpr uint8_t fresh = 4;
std::atomic<uint8_t> middle;
uint8_t fill, take;
bool taken_any;

// The first and last columns where two rows differ (they do), eight pixels at a time.
void changed_span(const uint8_t* a, const uint8_t* b, int& x0, int& x1) {
  auto word = [](const uint8_t* p, int x) {
    uint64_t w;
    memcpy(&w, p + x, 8);
    return w;
  };
  x0 = 0;
  while (x0 + 8 <= screen_w && word(a, x0) == word(b, x0)) x0 += 8;
  while (a[x0] == b[x0]) ++x0;
  x1 = screen_w - 1;
  while (x1 - 7 > x0 && word(a, x1 - 7) == word(b, x1 - 7)) x1 -= 8;
  while (a[x1] == b[x1]) --x1;
}

void put16(uint8_t* at, int v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

}  // namespace

void feed_start() {
  end_ = sample_n = 0;
  published.store(0);
  link_state = stream_link{};
  link_now.store(0);
  fill = 0;
  middle.store(1);
  take = 2;
  taken_any = false;
  decoder_listen(&samples);
  shown_listen(&shown);
}

void feed_stop() {
  decoder_unlisten(&samples);
  shown_unlisten(&shown);
  publish();
}

bool feed_publish() {
  if (end_ == published.load(std::memory_order_relaxed)) return false;
  publish();
  return true;
}

uint64_t feed_end() {
  return published.load(std::memory_order_acquire);
}

bool feed_get(uint64_t i, feed_event& e) {
  if (i >= feed_end()) return false;
  const slot& s = ring[i % feed_ring];
  uint64_t b = s.bytes.load(std::memory_order_relaxed);
  uint64_t n = s.n.load(std::memory_order_relaxed);
  uint64_t unit = s.unit.load(std::memory_order_relaxed);
  // The run stores an event's slot only once the event a lap before it is published: if the
  // count has not passed that, the words read were event i's.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (published.load(std::memory_order_relaxed) + 1 - i > feed_ring) return false;
  for (int k = 0; k < 6; ++k) e.bytes[k] = uint8_t(b >> (8 * k));
  e.shown[0] = uint8_t(b >> 48);
  e.shown[1] = uint8_t(b >> 56);
  e.link = n & 1;
  e.has_shown = n & 2;
  e.n = n >> 2;
  e.unit = unit;
  return true;
}

feed_event feed_link_now() {
  uint64_t l = link_now.load(std::memory_order_relaxed);
  return feed_event{true, false, {uint8_t(l & 1)}, {}, 0, l >> 1};
}

feed_frame& feed_frame_fill() {
  return frames[fill];
}

void feed_frame_offer() {
  fill = middle.exchange(uint8_t(fill | fresh), std::memory_order_acq_rel) & 3;
}

const feed_frame* feed_frame_take() {
  if (middle.load(std::memory_order_relaxed) & fresh) {
    take = middle.exchange(take, std::memory_order_acq_rel) & 3;
    taken_any = true;
  }
  return taken_any ? &frames[take] : nullptr;
}

size_t feed_json(const feed_event& e, char* out) {
  uint32_t sec, usec;
  stream_time(e.unit, clock_unit_ns(), sec, usec);
  int n;
  if (e.link) {
    n = snprintf(out, feed_json_max, "{\"type\":\"link\",\"up\":%s,\"sec\":%u,\"usec\":%u}",
                 e.bytes[0] ? "true" : "false", sec, usec);
  } else {
    // %.9g keeps every bit of the float32 that OSC's /hand sends.
    char shown_xy[32] = "null";
    if (e.has_shown)
      snprintf(shown_xy, sizeof shown_xy, "[%d,%d]", int8_t(e.shown[0]), int8_t(e.shown[1]));
    n = snprintf(out, feed_json_max,
                 "{\"type\":\"sample\",\"n\":%llu,\"sec\":%u,\"usec\":%u,"
                 "\"bytes\":[%u,%u,%u,%u,%u,%u],\"x\":%.9g,\"y\":%.9g,\"z\":%.9g,\"shown\":%s}",
                 static_cast<unsigned long long>(e.n), sec, usec, e.bytes[0], e.bytes[1],
                 e.bytes[2], e.bytes[3], e.bytes[4], e.bytes[5], double(stream_hand(e.bytes[0])),
                 double(stream_hand(e.bytes[1])), double(stream_hand(e.bytes[2])), shown_xy);
  }
  return n < 0 ? 0 : size_t(n) < feed_json_max ? size_t(n) : feed_json_max - 1;
}

size_t picture_changes(const uint8_t* px, uint8_t* copy, bool whole, uint8_t* out) {
  if (whole) {
    put16(out, 0);
    put16(out + 2, 0);
    put16(out + 4, screen_w);
    put16(out + 6, screen_h);
    memcpy(out + 8, px, size_t(screen_w) * screen_h);
    memcpy(copy, px, size_t(screen_w) * screen_h);
    return 8 + size_t(screen_w) * screen_h;
  }
  // Runs of changed rows whose changed spans are alike become one rectangle: a sample changes
  // the readout, a column or two of the chart and the box, each a narrow rectangle of its own.
  struct rect {
    int x0, x1, y0, y1;
  } rects[64];
  int n = 0;
  for (int y = 0; y < screen_h; ++y) {
    const uint8_t* a = px + y * screen_w;
    const uint8_t* b = copy + y * screen_w;
    if (!memcmp(a, b, screen_w)) continue;
    int x0, x1;
    changed_span(a, b, x0, x1);
    rect* r = n ? &rects[n - 1] : nullptr;
    bool near = r && r->y1 == y - 1 && x0 >= r->x0 - 32 && x0 <= r->x0 + 32 && x1 >= r->x1 - 32 &&
                x1 <= r->x1 + 32;
    if (!near && n == 64) {  // too many: the rest goes in the last one
      near = true;
      r->x0 = 0;
      r->x1 = screen_w - 1;
    }
    if (near) {
      if (x0 < r->x0) r->x0 = x0;
      if (x1 > r->x1) r->x1 = x1;
      r->y1 = y;
    } else {
      rects[n++] = {x0, x1, y, y};
    }
  }
  size_t len = 0;
  for (int i = 0; i < n; ++i) {
    const rect& r = rects[i];
    int w = r.x1 - r.x0 + 1;
    put16(out + len, r.x0);
    put16(out + len + 2, r.y0);
    put16(out + len + 4, w);
    put16(out + len + 6, r.y1 - r.y0 + 1);
    len += 8;
    for (int y = r.y0; y <= r.y1; ++y) {
      memcpy(out + len, px + y * screen_w + r.x0, size_t(w));
      memcpy(copy + y * screen_w + r.x0, px + y * screen_w + r.x0, size_t(w));
      len += size_t(w);
    }
  }
  return len;
}
