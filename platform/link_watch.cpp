#include "platform/link_watch.h"

#include "platform/clock.h"
#include "platform/port.h"

static link_stats stats;
static void (*on_sample)(const uint8_t bytes[6], uint64_t unit);

static uint8_t last_write = 0xff;
static int bits = 8;  // readings taken of the current byte; 8: no byte in progress
static uint8_t cur;
static uint64_t byte_unit;

// Framing: 0 waiting for a header; 1..6 taking the sample's bytes; 7..8 the trailing bytes,
// which may hold any value and must not be taken for a header.
static int frame;
static uint8_t bytes[6];
static uint64_t header_unit;

static void got_byte(uint8_t b, uint64_t unit) {
  if (frame == 0) {
    if (b == 0xa0) {
      frame = 1;
      header_unit = unit;
    }
    return;
  }
  if (frame <= 6) {
    bytes[frame - 1] = b;
    if (frame == 6) {
      ++stats.samples;
      stats.last_unit = header_unit;
      stats.last_wall_ns = clock_wall_ns();
      for (int i = 0; i < 6; ++i) stats.last[i] = bytes[i];
      if (on_sample) on_sample(bytes, header_unit);
    }
  }
  frame = frame == 8 ? 0 : frame + 1;
}

void link_watch_wrote(uint8_t v, uint64_t unit) {
  // The end of a latch pulse starts a byte; readings before it belong to no byte.
  if ((last_write & 2) && !(v & 2)) {
    bits = 0;
    cur = 0;
    byte_unit = unit;
  }
  last_write = v;
}

void link_watch_read(uint8_t v) {
  if (bits >= 8) return;
  cur = uint8_t(cur << 1 | ((v >> 4) & 1));
  if (++bits == 8) got_byte(cur, byte_unit);
}

void link_watch_start() {
  port_watch(true);
}
const link_stats* link_watch_stats() {
  return &stats;
}
void link_watch_on_sample(void (*fn)(const uint8_t[6], uint64_t)) {
  on_sample = fn;
}

// Points a quarter of a second apart at least; the oldest of four is about a second old.
static struct { uint64_t samples, wall; } points[4];
static int next_point, n_points;

uint64_t link_watch_rate(uint64_t now) {
  int last = (next_point + 3) % 4;
  if (n_points == 0 || now - points[last].wall >= 250000000u) {
    points[next_point] = {stats.samples, now};
    next_point = (next_point + 1) % 4;
    if (n_points < 4) ++n_points;
  }
  const auto& base = points[n_points < 4 ? 0 : next_point];
  if (now <= base.wall) return 0;
  return ((stats.samples - base.samples) * 1000000000ull + (now - base.wall) / 2) /
         (now - base.wall);
}

bool link_watch_answering(uint64_t now) {
  return stats.samples > 0 && now - stats.last_wall_ns < 1000000000u;
}
