// SPDX-License-Identifier: MIT
// What a TCP receiver has not taken yet: its packets framed as liblo's servers read them (each
// after its size), oldest first, each one in the ring whole or not at all, so that a receiver
// that reads slowly loses whole packets and never gets half of one.
#pragma once
#include <cstdint>

#include "outputs/osc/osc_packet.h"

// 64 KiB and 64 packets: what the socket's own buffer did not take, which a receiver that keeps
// pace never lets pile up; one that lets more pile up loses whole packets, counted.
inline constexpr uint32_t osc_ring_bytes = 1 << 16;
inline constexpr int osc_ring_packets = 64;

struct osc_ring {
  uint32_t head, tail;                 // the unwritten bytes are [head, tail)
  uint32_t ends[osc_ring_packets];     // each pending packet's end in `bytes`
  uint32_t samples[osc_ring_packets];  // and the samples it carries
  int first, pending;
  uint8_t bytes[osc_ring_bytes];
};

void osc_ring_clear(osc_ring& q);
bool osc_ring_empty(const osc_ring& q);
// Whether osc_ring_put would take p: now, or once what is unwritten is moved to the front.
bool osc_ring_fits(const osc_ring& q, const osc_packet& p);
// false: no room, nothing added.
bool osc_ring_put(osc_ring& q, const osc_packet& p);
void osc_ring_written(osc_ring& q, uint32_t n);  // n bytes from head have gone
uint64_t osc_ring_drop(osc_ring& q);             // empties it; the samples it held
