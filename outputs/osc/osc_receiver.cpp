// SPDX-License-Identifier: MIT
#include "outputs/osc/osc_receiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"

namespace {

constexpr uint64_t retry_ns = 1000000000;
constexpr uint64_t connect_ns = 2000000000;
// How often a name lookup looks at the signals: a signal cuts a wait for the lookup short, and
// this bounds the one that comes just before the wait begins.
constexpr long lookup_check_ns = 50000000;

bool tcp(const osc_receiver& r) {
  return r.url.proto == osc_proto::tcp;
}

int new_socket(const osc_receiver& r) {
  int type = tcp(r) ? SOCK_STREAM : SOCK_DGRAM;
  return socket(r.addr.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void drop_pending(osc_receiver& r) {
  r.dropped += osc_ring_drop(r.ring);
}

void go_down(osc_receiver& r, uint64_t now) {
  drop_pending(r);
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  r.up = false;
  r.retry = now + retry_ns;
}

void came_up(osc_receiver& r) {
  r.up = true;
  int on = 1;
  // Each bundle is due now: no waiting to fill a segment.
  if (tcp(r)) setsockopt(r.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A datagram socket is up once connected (an absent receiver is found out by the sends); a
// TCP connection comes up later, in osc_receiver_tend.
void try_connect(osc_receiver& r, uint64_t now) {
  r.fd = new_socket(r);
  if (r.fd < 0) return go_down(r, now);
  if (connect(r.fd, reinterpret_cast<const sockaddr*>(&r.addr), r.addr_len) == 0) return came_up(r);
  if (!(tcp(r) && errno == EINPROGRESS)) return go_down(r, now);
  r.retry = now + retry_ns;  // on its way until then at the latest
}

// One datagram at a time: a refusal is then told by the very send it fails, where a batch of
// them would lose it behind the ones that went.
void send_datagrams(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  for (int i = 0; i < n; ++i) {
    ssize_t sent;
    do sent = send(r.fd, p[i].data, p[i].len, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR && !signal_pending());
    if (sent >= 0) {
      r.last_samples = p[i].samples;
      continue;
    }
    int e = errno;
    // Nobody at a UDP port: the machine's answer to the datagram sent last comes back as this
    // send's refusal, so both are lost, and so is what is sent until it is looked for again.
    bool refused = e == ECONNREFUSED && r.url.proto == osc_proto::udp;
    if (refused) r.dropped += r.last_samples;
    r.last_samples = 0;
    // A full buffer takes nothing more this time; any other error costs this one datagram.
    bool full = e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS;
    // A Unix receiver that went away leaves a socket that can never reach its successor.
    bool gone = refused || e == ENOTCONN || e == EDESTADDRREQ || e == EBADF || e == ECONNREFUSED;
    for (int j = i; j < (full || gone ? n : i + 1); ++j) r.dropped += p[j].samples;
    if (gone) go_down(r, now);
    if (full || gone) return;
  }
}

void write_stream(osc_receiver& r, uint64_t now) {
  osc_ring& q = r.ring;
  while (!osc_ring_empty(q)) {
    ssize_t w = send(r.fd, q.bytes + q.head, q.tail - q.head, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR && !signal_pending()) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (w <= 0) return go_down(r, now);  // gone: looked for again in a second
    osc_ring_written(q, uint32_t(w));
  }
}

void add_to_stream(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  for (int i = 0; i < n; ++i) {
    if (!osc_ring_fits(r.ring, p[i]) || r.ring.tail + 4 + p[i].len > osc_ring_bytes)
      write_stream(r, now);
    if (!r.up || !osc_ring_put(r.ring, p[i]))
      r.dropped += p[i].samples;  // gone, or a receiver that reads too slowly
  }
  write_stream(r, now);
}

// The addresses of the receiver's host, by a lookup that a signal can cut short: the resolver
// may wait many seconds for a name server that never answers.  0, an EAI_ code, or EAI_INTR
// when a signal ends the run.
int look_up(const osc_receiver& r, addrinfo** found) {
  static addrinfo hints;  // static: a lookup that cannot be cancelled goes on reading them
  static gaicb request;
  hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp(r) ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  request = {};
  request.ar_name = r.url.host;
  request.ar_service = r.url.port;
  request.ar_request = &hints;
  // An address as numbers needs no lookup, and no thread for one.
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  if (getaddrinfo(r.url.host, r.url.port, &hints, found) == 0) return 0;
  hints.ai_flags = AI_NUMERICSERV;
  gaicb* list[1] = {&request};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc) return rc;
  while ((rc = gai_error(&request)) == EAI_INPROGRESS) {
    if (signal_pending()) {
      gai_cancel(&request);
      return EAI_INTR;
    }
    const gaicb* waiting[1] = {&request};
    timespec check = {0, lookup_check_ns};
    gai_suspend(waiting, 1, &check);
  }
  *found = request.ar_result;
  return rc;
}

// Waits for a TCP connection on its way: 0, or the errno that ended it (EINTR: a signal ends
// the run).
int connected(int fd) {
  uint64_t deadline = clock_wall_ns() + connect_ns;
  for (;;) {
    uint64_t now = clock_wall_ns();
    if (now >= deadline) return ETIMEDOUT;
    pollfd pf{fd, POLLOUT, 0};
    int ready = poll(&pf, 1, int((deadline - now) / 1000000 + 1));
    if (ready < 0 && errno == EINTR) {
      if (signal_pending()) return EINTR;
      continue;
    }
    if (ready < 0) return errno;
    if (ready == 0) continue;
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
    return e;
  }
}

bool resolve(osc_receiver& r, const char* url, char* err, size_t errlen) {
  if (r.url.proto == osc_proto::unix_dgram) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    memcpy(un.sun_path, r.url.path, strlen(r.url.path) + 1);
    memcpy(&r.addr, &un, sizeof un);
    r.addr_len = socklen_t(sizeof un);
    return true;
  }
  addrinfo* found = nullptr;
  int rc = look_up(r, &found);
  if (rc == EAI_INTR) {
    snprintf(err, errlen, "glovescope: --send '%s': the lookup of '%s' was interrupted", url,
             r.url.host);
    return false;
  }
  if (rc) {
    snprintf(err, errlen, "glovescope: --send '%s': cannot resolve '%s': %s", url, r.url.host,
             rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
    return false;
  }
  // IPv4 addresses first, as liblo itself sends and its servers (oscdump) listen, so that a
  // "localhost" that also names ::1 reaches them.  A TCP receiver is the first address that
  // takes the connection; a datagram one the first address.
  addrinfo* order[16];
  int n = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (addrinfo* a = found; a && n < 16; a = a->ai_next)
      if ((a->ai_family == AF_INET) == (pass == 0)) order[n++] = a;
  int last = ECONNREFUSED;
  for (int k = 0; k < n; ++k) {
    addrinfo* a = order[k];
    memcpy(&r.addr, a->ai_addr, a->ai_addrlen);
    r.addr_len = a->ai_addrlen;
    if (!tcp(r)) break;
    int fd = new_socket(r);
    if (fd < 0) {
      last = errno;
      continue;
    }
    int c = connect(fd, a->ai_addr, a->ai_addrlen);
    last = c == 0 ? 0 : errno == EINPROGRESS || errno == EINTR ? connected(fd) : errno;
    if (last == 0) {
      r.fd = fd;
      break;
    }
    close(fd);
    if (last == EINTR) break;
  }
  freeaddrinfo(found);
  if (tcp(r) && r.fd < 0 && last == EINTR) {
    snprintf(err, errlen, "glovescope: --send '%s': the connection was interrupted", url);
    return false;
  }
  if (tcp(r) && r.fd < 0) {
    snprintf(err, errlen,
             "glovescope: --send '%s': no receiver takes the connection at %s port %s: %s", url,
             r.url.host, r.url.port, strerror(last));
    return false;
  }
  return true;
}

}  // namespace

bool osc_receiver_open(osc_receiver& r, const char* url, char* err, size_t errlen) {
  r.fd = -1;
  r.up = false;
  r.dropped = 0;
  r.last_samples = 0;
  osc_ring_clear(r.ring);
  if (!osc_url_parse(url, r.url, err, errlen) || !resolve(r, url, err, errlen)) return false;
  const char* udp = "osc.udp://";
  snprintf(r.name, sizeof r.name, "%s", strncmp(url, udp, strlen(udp)) ? url : url + strlen(udp));
  if (r.fd >= 0)
    came_up(r);
  else
    try_connect(r, clock_wall_ns());
  return true;
}

void osc_receiver_send(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  osc_receiver_tend(r, now);
  if (!r.up) {
    for (int i = 0; i < n; ++i) r.dropped += p[i].samples;
  } else if (tcp(r)) {
    add_to_stream(r, p, n, now);
  } else {
    send_datagrams(r, p, n, now);
  }
}

bool osc_receiver_waiting(const osc_receiver& r) {
  return !r.up || !osc_ring_empty(r.ring);
}

void osc_receiver_tend(osc_receiver& r, uint64_t now) {
  if (r.up) {
    if (!osc_ring_empty(r.ring)) write_stream(r, now);
    return;
  }
  if (r.fd < 0) {
    if (now >= r.retry) try_connect(r, now);
    return;
  }
  pollfd pf{r.fd, POLLOUT, 0};
  if (poll(&pf, 1, 0) != 1) {
    if (now >= r.retry) go_down(r, now);  // no answer: start again
    return;
  }
  int e = 0;
  socklen_t len = sizeof e;
  if (getsockopt(r.fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == 0)
    came_up(r);
  else
    go_down(r, now);
}

void osc_receiver_close(osc_receiver& r, uint64_t deadline) {
  for (uint64_t now = clock_wall_ns(); r.up && !osc_ring_empty(r.ring) && now < deadline;
       now = clock_wall_ns()) {
    pollfd pf{r.fd, POLLOUT, 0};
    poll(&pf, 1, int((deadline - now) / 1000000 + 1));
    write_stream(r, now);
  }
  drop_pending(r);
  // The refusal of the datagram sent last, if it has come back by now (on this machine it has).
  int e = 0;
  socklen_t len = sizeof e;
  if (r.up && r.url.proto == osc_proto::udp &&
      getsockopt(r.fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == ECONNREFUSED)
    r.dropped += r.last_samples;
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  r.up = false;
}
