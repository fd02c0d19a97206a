// SPDX-License-Identifier: MIT
// One receiver of the stream: its socket, never blocking, and what it missed.  A datagram
// receiver (UDP, a Unix socket) takes each bundle as one datagram; a TCP receiver takes them as
// a stream, each after its size, as liblo's own servers read one.  Whatever cannot go at once
// (a full buffer, a receiver that is absent or gone) is counted as dropped, in samples, and a
// receiver that is not there is looked for again once a second.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "outputs/osc/osc_packet.h"
#include "outputs/osc/osc_ring.h"
#include "outputs/osc/osc_url.h"

struct osc_receiver {
  osc_url url;
  char name[320];  // for the drop count: the URL, without "osc.udp://" for UDP
  sockaddr_storage addr;
  socklen_t addr_len;
  int fd;                 // -1: none; not up: a TCP connection on its way
  bool up;                // connected: packets go
  uint64_t retry;         // wall-clock ns: when to look for it again
  uint64_t dropped;       // samples
  uint32_t last_samples;  // UDP: in the datagram sent last, which a refusal later says was lost
  osc_ring ring;          // TCP: what has not been written yet
};

// Parses, resolves and connects (a TCP receiver must take the connection within 2 s; a datagram
// receiver need not be there yet).  false: one line in err, nothing left open; a signal that
// ends the run during the name lookup or the connection is such a failure too (signal_pending()
// says so).
bool osc_receiver_open(osc_receiver& r, const char* url, char* err, size_t errlen);
void osc_receiver_send(osc_receiver& r, const osc_packet* p, int n, uint64_t now_ns);
// Something to do with nothing new to send: a reconnection, a stream's unwritten bytes.
bool osc_receiver_waiting(const osc_receiver& r);
void osc_receiver_tend(osc_receiver& r, uint64_t now_ns);
// Writes what a stream still holds until the deadline, then closes; the rest counts as dropped.
void osc_receiver_close(osc_receiver& r, uint64_t deadline_ns);
