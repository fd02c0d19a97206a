// SPDX-License-Identifier: MIT
// The queue between the sample decoder and the receivers.  At the glove's own pace each sample
// goes out at the poll wait right after it, one bundle a sample; faster (a replay at
// --unit-ns 0) they go out at most once a millisecond, as many to a bundle as stay under a
// datagram size every receiver takes, so that the cost stays a few system calls a millisecond.
#include "outputs/osc/osc.h"

#include <cstdio>
#include <cstring>

#include "outputs/osc/osc_packet.h"
#include "outputs/osc/osc_receiver.h"
#include "outputs/stream.h"
#include "platform/clock/clock.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/status/status.h"

namespace {

// 8 KB: what Python's socketserver reads at most, far under what Pd, SuperCollider and liblo
// take; on Ethernet it is a few fragments.
constexpr size_t datagram_max = 8192;
constexpr uint64_t due_ns = 1000000;
constexpr unsigned ring_size = 1024;  // three milliseconds at the fastest
constexpr unsigned due_count = ring_size / 4;
constexpr uint64_t drain_ns = 250000000;  // for a TCP receiver at exit

// The stream's whole state.
struct osc_state {
  osc_receiver receivers[osc_max_receivers] = {};
  osc_messages messages[osc_max_receivers] = {};
  int n_receivers = 0;
  bool live = false;  // from open to close

  osc_event ring[ring_size] = {};
  unsigned head = 0, tail = 0;  // free-running: queued are [head, tail)
  uint32_t sample_n = 0;
  stream_link link_state = {};
  uint64_t last_send = 0;
};
osc_state osc;

// A sample that finds the queue full is lost to every receiver.
void push(const osc_event& e) {
  if (osc.tail - osc.head == ring_size) {
    if (e.kind == osc_kind::sample)
      for (int k = 0; k < osc.n_receivers; ++k) ++osc.receivers[k].dropped;
    return;
  }
  osc.ring[osc.tail++ % ring_size] = e;
}

// Inside the read of the sample's sixth byte: queue and return.
void on_sample(const link_sample& s) {
  if (stream_link_sample(osc.link_state)) push({osc_kind::link, {1}, 0, s.unit});
  ++osc.sample_n;
  osc_event e{osc_kind::sample, {}, osc.sample_n, s.unit};
  for (int i = 0; i < 6; ++i) e.bytes[i] = s.bytes[i];
  push(e);
}

// The mode command is sent again only when the glove stopped answering.
void on_command(uint64_t unit) {
  if (stream_link_command(osc.link_state)) push({osc_kind::link, {0}, 0, unit});
}

sample_listener listener = {on_sample, nullptr, on_command, nullptr};

// "OSC: 0 dropped", or each receiver that missed samples and how many:
// "OSC: localhost:9011 dropped 57; osc.unix:///tmp/s dropped 3".
size_t put_dropped(char* out, size_t n) {
  if (n == 0) return 0;
  size_t used = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (used + 1 >= n) return;
    int w = snprintf(out + used, n - used, fmt, args...);
    if (w > 0) used += size_t(w) < n - used ? size_t(w) : n - used - 1;
  };
  if (osc_dropped() == 0) put("%s", "OSC: 0 dropped");
  for (int k = 0; k < osc.n_receivers; ++k) {
    if (osc.receivers[k].dropped == 0) continue;
    put("%s%s dropped %llu", used ? "; " : "OSC: ", osc.receivers[k].name,
        static_cast<unsigned long long>(osc.receivers[k].dropped));
  }
  return used;
}
status_field field = {put_dropped, nullptr};

// Every queued event to one receiver, in bundles of at most datagram_max bytes.
void send_to(int k, uint64_t now) {
  static uint8_t buf[64 * 1024];
  static osc_packet packets[64];
  uint32_t unit_ns = clock_unit_ns();
  int np = 0;
  size_t used = 0;
  for (unsigned i = osc.head; i != osc.tail;) {
    if (used + datagram_max > sizeof buf || np == 64) {
      osc_receiver_send(osc.receivers[k], packets, np, now);
      np = 0;
      used = 0;
    }
    uint8_t* start = buf + used;
    memcpy(start, osc.messages[k].head, osc_bundle_head);
    size_t len = osc_bundle_head;
    uint32_t samples = 0;
    for (; i != osc.tail && len + osc_event_max <= datagram_max; ++i) {
      const osc_event& e = osc.ring[i % ring_size];
      len += osc_event_put(osc.messages[k], e, unit_ns, start + len);
      samples += e.kind == osc_kind::sample;
    }
    packets[np++] = {start, uint32_t(len), samples};
    used += len;
  }
  if (np) osc_receiver_send(osc.receivers[k], packets, np, now);
}

void send_all(uint64_t now) {
  for (int k = 0; k < osc.n_receivers; ++k) {
    if (osc.head != osc.tail)
      send_to(k, now);
    else
      osc_receiver_tend(osc.receivers[k], now);
  }
  osc.head = osc.tail;
  osc.last_send = now;
}

bool waiting() {
  for (int k = 0; k < osc.n_receivers; ++k)
    if (osc_receiver_waiting(osc.receivers[k])) return true;
  return false;
}

}  // namespace

bool osc_open(const char* const* urls, int n, char* err, size_t errlen) {
  if (n > osc_max_receivers) {
    snprintf(err, errlen, "glovescope: --send takes at most %d receivers, not %d",
             osc_max_receivers, n);
    return false;
  }
  osc.n_receivers = 0;
  for (int k = 0; k < n; ++k) {
    bool ok = osc_receiver_open(osc.receivers[k], urls[k], err, errlen);
    if (ok && !osc_messages_make(osc.messages[k], osc.receivers[k].url.prefix)) {
      snprintf(err, errlen, "glovescope: --send '%s': cannot make its messages", urls[k]);
      osc_receiver_close(osc.receivers[k], 0);
      ok = false;
    }
    if (!ok) {
      for (int j = 0; j < k; ++j) osc_receiver_close(osc.receivers[j], 0);
      return false;
    }
  }
  osc.n_receivers = n;
  osc.head = osc.tail = 0;
  osc.sample_n = 0;
  osc.link_state = stream_link{};
  osc.last_send = 0;
  osc.live = true;
  decoder_listen(&listener);
  status_add(&field);
  return true;
}

void osc_flush() {
  if (!osc.live || (osc.head == osc.tail && !waiting())) return;
  uint64_t now = clock_wall_ns();
  if (osc.tail - osc.head >= due_count || now - osc.last_send >= due_ns) send_all(now);
}

void osc_close() {
  if (!osc.live) return;
  osc.live = false;
  decoder_unlisten(&listener);
  uint64_t now = clock_wall_ns();
  send_all(now);
  for (int k = 0; k < osc.n_receivers; ++k) osc_receiver_close(osc.receivers[k], now + drain_ns);
}

uint64_t osc_dropped() {
  uint64_t d = 0;
  for (int k = 0; k < osc.n_receivers; ++k) d += osc.receivers[k].dropped;
  return d;
}

void osc_reset() {
  if (osc.live) {
    decoder_unlisten(&listener);
    for (int k = 0; k < osc.n_receivers; ++k) osc_receiver_close(osc.receivers[k], 0);
  }
  status_remove(&field);
  // In place: the receivers' rings are no thing to copy, and those past n_receivers are unused.
  osc.n_receivers = 0;
  osc.live = false;
  osc.head = osc.tail = 0;
  osc.sample_n = 0;
  osc.link_state = stream_link{};
  osc.last_send = 0;
}
