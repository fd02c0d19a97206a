// SPDX-License-Identifier: MIT
// One receiver of the stream: its socket, never blocking, and what it missed.  A datagram
// receiver (UDP, a Unix socket) takes each bundle as one datagram; a TCP receiver takes them as
// a stream, each after its size, as liblo's own servers read one.  Whatever cannot go at once
// (a full buffer, a receiver that is absent or gone) is counted as dropped, and a receiver that
// is not there is looked for again once a second.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "platform/taps/osc_url.h"

struct osc_packet {
  const uint8_t* data;
  uint32_t len;
  uint32_t events;  // the samples and changes of the link that are lost with it
};

struct osc_receiver {
  osc_url url;
  sockaddr_storage addr;
  socklen_t addr_len;
  int fd;          // -1: none; not up: a TCP connection on its way
  bool up;         // connected: packets go
  uint64_t retry;  // wall-clock ns: when to look for it again
  uint64_t dropped;
  // TCP: what has not been written yet, framed, oldest first; a packet is whole or not there.
  uint32_t head, tail;
  uint32_t ends[64], events[64];  // each pending packet's end in `stream`, and what it carries
  int first, pending;
  uint8_t stream[1 << 16];
};

// Parses, resolves and connects (a TCP receiver must take the connection within 2 s; a datagram
// receiver need not be there yet).  false: one line in err, nothing left open.
bool osc_receiver_open(osc_receiver& r, const char* url, char* err, size_t errlen);
void osc_receiver_send(osc_receiver& r, const osc_packet* p, int n, uint64_t now_ns);
// Something to do with nothing new to send: a reconnection, a stream's unwritten bytes.
bool osc_receiver_waiting(const osc_receiver& r);
void osc_receiver_tend(osc_receiver& r, uint64_t now_ns);
// Writes what a stream still holds until the deadline, then closes; the rest counts as dropped.
void osc_receiver_close(osc_receiver& r, uint64_t deadline_ns);
