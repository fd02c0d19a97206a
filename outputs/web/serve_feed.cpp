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
uint32_t seq;
// The run's: where each frame's pixels may be behind the screen's, and where the screen may have
// changed since the frame the server took last (as far as the run can tell: more, never less).
feed_span stale[3][screen_h];
feed_span since_taken[screen_h];

void widen(feed_span& s, int x0, int x1) {
  if (x0 < s.x0) s.x0 = int16_t(x0);
  if (x1 > s.x1) s.x1 = int16_t(x1);
}

void all_rows(feed_span* rows) {
  for (int y = 0; y < screen_h; ++y) rows[y] = {0, screen_w - 1};
}

// The first and last columns in s0..s1 where two rows differ (they do), eight pixels at a time.
void changed_span(const uint8_t* a, const uint8_t* b, int s0, int s1, int& x0, int& x1) {
  auto word = [](const uint8_t* p, int x) {
    uint64_t w;
    memcpy(&w, p + x, 8);
    return w;
  };
  x0 = s0;
  while (x0 + 8 <= s1 + 1 && word(a, x0) == word(b, x0)) x0 += 8;
  while (a[x0] == b[x0]) ++x0;
  x1 = s1;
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
  seq = 0;
  for (feed_span* rows : stale) all_rows(rows);
  all_rows(since_taken);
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

void feed_frame_draw(const uint8_t* px, const screen_rect* drawn, int n) {
  feed_span d[screen_h];
  if (n < 0) {
    all_rows(d);
  } else {
    picture_rows_clear(d);
    for (int i = 0; i < n; ++i)
      for (int y = drawn[i].y0; y <= drawn[i].y1; ++y) widen(d[y], drawn[i].x0, drawn[i].x1);
  }
  for (feed_span* rows : stale) picture_rows_join(rows, d);
  // The frame offered before, still there untaken, was not seen: what it changed is changed
  // again by this one.  (Taken since the look: its changes are counted twice, which costs a
  // look at rows that did not change and nothing else.)
  if (middle.load(std::memory_order_acquire) & fresh)
    picture_rows_join(since_taken, d);
  else
    memcpy(since_taken, d, sizeof d);
  feed_frame& f = frames[fill];
  for (int y = 0; y < screen_h; ++y) {
    feed_span& s = stale[fill][y];
    if (s.x0 > s.x1) continue;
    memcpy(f.pixels + y * screen_w + s.x0, px + y * screen_w + s.x0, size_t(s.x1 - s.x0 + 1));
    s = feed_span_none;
  }
  memcpy(f.changed, since_taken, sizeof since_taken);
  f.seq = ++seq;
}

void picture_rows_join(feed_span* into, const feed_span* more) {
  for (int y = 0; y < screen_h; ++y)
    if (more[y].x0 <= more[y].x1) widen(into[y], more[y].x0, more[y].x1);
}

void picture_rows_clear(feed_span* rows) {
  for (int y = 0; y < screen_h; ++y) rows[y] = feed_span_none;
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

namespace {

// A message is made by hand: the C library's general formatting cost more than the rest of
// a message's way to the socket.
struct text {
  char* at;
  void put(const char* s, size_t n) {
    memcpy(at, s, n);
    at += n;
  }
  template <size_t N>
  void put(const char (&s)[N]) {
    put(s, N - 1);
  }
  void put(uint64_t v) {
    char digits[20];
    int n = 0;
    do digits[n++] = char('0' + v % 10);
    while (v /= 10);
    while (n) *at++ = digits[--n];
  }
  void put_signed(int v) {
    if (v < 0) *at++ = '-';
    put(uint64_t(v < 0 ? -v : v));
  }
};

// Each byte's position as %.9g writes it (every bit of the float32 that OSC's /hand sends), made
// once: a byte has 256 values.
struct hand_texts {
  char text[256][16];
  uint8_t len[256];
  hand_texts() {
    for (int b = 0; b < 256; ++b)
      len[b] = uint8_t(snprintf(text[b], sizeof text[b], "%.9g", double(stream_hand(uint8_t(b)))));
  }
};

}  // namespace

size_t feed_json(const feed_event& e, char* out) {
  static const hand_texts hand;
  uint32_t sec, usec;
  stream_time(e.unit, clock_unit_ns(), sec, usec);
  text t{out};
  if (e.link) {
    t.put("{\"type\":\"link\",\"up\":");
    if (e.bytes[0])
      t.put("true");
    else
      t.put("false");
    t.put(",\"sec\":");
    t.put(sec);
    t.put(",\"usec\":");
    t.put(usec);
    t.put("}");
    return size_t(t.at - out);
  }
  t.put("{\"type\":\"sample\",\"n\":");
  t.put(e.n);
  t.put(",\"sec\":");
  t.put(sec);
  t.put(",\"usec\":");
  t.put(usec);
  t.put(",\"bytes\":[");
  for (int k = 0; k < 6; ++k) {
    if (k) *t.at++ = ',';
    t.put(uint64_t(e.bytes[k]));
  }
  static const char* const axes[3] = {"],\"x\":", ",\"y\":", ",\"z\":"};
  for (int k = 0; k < 3; ++k) {
    t.put(axes[k], k ? 5 : 6);
    t.put(hand.text[e.bytes[k]], hand.len[e.bytes[k]]);
  }
  t.put(",\"shown\":");
  if (e.has_shown) {
    *t.at++ = '[';
    t.put_signed(int8_t(e.shown[0]));
    *t.at++ = ',';
    t.put_signed(int8_t(e.shown[1]));
    *t.at++ = ']';
  } else {
    t.put("null");
  }
  t.put("}");
  return size_t(t.at - out);
}

size_t picture_changes(const uint8_t* px, uint8_t* copy, bool whole, const feed_span* rows,
                       uint8_t* out) {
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
    int s0 = rows ? rows[y].x0 : 0, s1 = rows ? rows[y].x1 : screen_w - 1;
    if (s0 > s1 || !memcmp(a + s0, b + s0, size_t(s1 - s0 + 1))) continue;
    int x0, x1;
    changed_span(a, b, s0, s1, x0, x1);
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
