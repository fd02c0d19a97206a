// Watches the port traffic and recognises what the link reads: each byte (a latch pulse and
// eight readings) and each sample (a header byte 0xA0 and the six bytes after it).  The
// recorder, the status line and the window title learn of samples here, without any help from
// the link itself.
#pragma once
#include <cstdint>

struct link_stats {
  uint64_t samples;       // samples read since start
  uint64_t last_unit;     // virtual time of the last sample's header, in delay units
  uint64_t last_wall_ns;  // wall clock at the last sample
  uint8_t last[6];        // its six bytes as read
};

void link_watch_start();  // the port reports every access from now on

// Called by the port after each access.
void link_watch_wrote(uint8_t value, uint64_t unit);
void link_watch_read(uint8_t value);
const link_stats* link_watch_stats();
// For the status line and the window title, which ask a few times a second: samples a second
// over about the last second (since the first call while there is less), and whether a sample
// came within the last second.
uint64_t link_watch_rate(uint64_t now_ns);
bool link_watch_answering(uint64_t now_ns);

// Called once a sample's six bytes have been read; the previous one is replaced.
void link_watch_on_sample(void (*fn)(const uint8_t bytes[6], uint64_t header_unit));
