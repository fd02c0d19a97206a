// SPDX-License-Identifier: MIT
#include "outputs/osc/osc_ring.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// Queues length-prefixed packets for a stream that takes bytes piecemeal. Putting appends at tail;
// reporting written bytes advances head and retires the packets whose end it reaches. The packet
// tables wrap round but the bytes do not, so unwritten bytes move to the front when space after
// tail runs short.
uint32_t framed(const osc_packet& p) {
  return 4 + p.len;
}

// What is unwritten, moved to the front.
void compact(osc_ring& q) {
  if (q.head == 0) return;
  memmove(q.bytes, q.bytes + q.head, q.tail - q.head);
  for (int j = 0; j < q.pending; ++j) q.ends[(q.first + j) % osc_ring_packets] -= q.head;
  q.tail -= q.head;
  q.head = 0;
}

}  // namespace

void osc_ring_clear(osc_ring& q) {
  q.head = q.tail = 0;
  q.first = q.pending = 0;
}

bool osc_ring_empty(const osc_ring& q) {
  return q.head == q.tail;
}

bool osc_ring_fits(const osc_ring& q, const osc_packet& p) {
  return q.pending < osc_ring_packets && q.tail - q.head + framed(p) <= osc_ring_bytes;
}

bool osc_ring_put(osc_ring& q, const osc_packet& p) {
  if (!osc_ring_fits(q, p)) return false;
  // With head 60000, tail 65000 and 1004 framed bytes, the total fits but 66004 passes 65536;
  // compacting first brings tail to 5000.
  if (q.tail + framed(p) > osc_ring_bytes) compact(q);
  uint32_t size = htonl(p.len);
  memcpy(q.bytes + q.tail, &size, 4);
  memcpy(q.bytes + q.tail + 4, p.data, p.len);
  q.tail += framed(p);
  int slot = (q.first + q.pending++) % osc_ring_packets;
  q.ends[slot] = q.tail;
  q.samples[slot] = p.samples;
  return true;
}

void osc_ring_written(osc_ring& q, uint32_t n) {
  q.head += n;
  // A packet written only in part stays pending, so a drop counts all its samples.
  while (q.pending && q.ends[q.first] <= q.head) {
    q.first = (q.first + 1) % osc_ring_packets;
    --q.pending;
  }
  if (q.head == q.tail) osc_ring_clear(q);
}

uint64_t osc_ring_drop(osc_ring& q) {
  uint64_t d = 0;
  for (int i = 0; i < q.pending; ++i) d += q.samples[(q.first + i) % osc_ring_packets];
  osc_ring_clear(q);
  return d;
}
