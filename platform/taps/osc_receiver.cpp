// SPDX-License-Identifier: MIT
#include "platform/taps/osc_receiver.h"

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

#include "platform/clock.h"
#include "platform/wallclock.h"

namespace {

constexpr uint64_t retry_ns = 1000000000;
constexpr int connect_ms = 2000;
constexpr int batch = 32;  // datagrams a system call

bool tcp(const osc_receiver& r) {
  return r.url.proto == osc_proto::tcp;
}

int new_socket(const osc_receiver& r) {
  int type = tcp(r) ? SOCK_STREAM : SOCK_DGRAM;
  return socket(r.addr.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void drop_pending(osc_receiver& r) {
  for (int i = 0; i < r.pending; ++i) r.dropped += r.events[(r.first + i) % 64];
  r.pending = r.first = 0;
  r.head = r.tail = 0;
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

void send_datagrams(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  mmsghdr msgs[batch];
  iovec iov[batch];
  int i = 0;
  while (i < n) {
    int k = n - i < batch ? n - i : batch;
    for (int j = 0; j < k; ++j) {
      iov[j] = {const_cast<uint8_t*>(p[i + j].data), p[i + j].len};
      msgs[j] = {};
      msgs[j].msg_hdr.msg_iov = &iov[j];
      msgs[j].msg_hdr.msg_iovlen = 1;
    }
    int sent = sendmmsg(r.fd, msgs, unsigned(k), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      i += sent;
      continue;
    }
    int e = errno;
    if (e == EINTR) continue;
    // A full buffer takes nothing more this time, and a refusal says nobody is there now (UDP
    // tells it one send late, from the last one's ICMP answer); any other error costs this one
    // datagram.
    bool full = e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS || e == ECONNREFUSED;
    // A Unix receiver that went away leaves a socket that can never reach its successor.
    bool gone = e == ENOTCONN || e == EDESTADDRREQ || e == EBADF ||
                (e == ECONNREFUSED && r.url.proto == osc_proto::unix_dgram);
    for (int j = i; j < (full || gone ? n : i + 1); ++j) r.dropped += p[j].events;
    if (gone) go_down(r, now);
    if (full || gone) return;
    ++i;
  }
}

void write_stream(osc_receiver& r, uint64_t now) {
  while (r.head < r.tail) {
    ssize_t w = send(r.fd, r.stream + r.head, r.tail - r.head, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (w <= 0) return go_down(r, now);  // gone: looked for again in a second
    r.head += uint32_t(w);
    while (r.pending && r.ends[r.first] <= r.head) {
      r.first = (r.first + 1) % 64;
      --r.pending;
    }
  }
  r.head = r.tail = 0;
}

void add_to_stream(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  for (int i = 0; i < n; ++i) {
    uint32_t need = 4 + p[i].len;
    if (r.tail + need > sizeof r.stream || r.pending == 64) write_stream(r, now);
    if (!r.up) {
      r.dropped += p[i].events;
      continue;
    }
    if (r.tail + need > sizeof r.stream && r.head > 0) {
      memmove(r.stream, r.stream + r.head, r.tail - r.head);
      for (int j = 0; j < r.pending; ++j) r.ends[(r.first + j) % 64] -= r.head;
      r.tail -= r.head;
      r.head = 0;
    }
    if (r.pending == 64 || r.tail + need > sizeof r.stream) {
      r.dropped += p[i].events;  // a receiver that reads too slowly
      continue;
    }
    uint32_t size = htonl(p[i].len);
    memcpy(r.stream + r.tail, &size, 4);
    memcpy(r.stream + r.tail + 4, p[i].data, p[i].len);
    r.tail += need;
    int slot = (r.first + r.pending++) % 64;
    r.ends[slot] = r.tail;
    r.events[slot] = p[i].events;
  }
  write_stream(r, now);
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
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp(r) ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  int rc = getaddrinfo(r.url.host, r.url.port, &hints, &found);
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
    if (c != 0 && errno == EINPROGRESS) {
      pollfd pf{fd, POLLOUT, 0};
      int ready = poll(&pf, 1, connect_ms);
      socklen_t len = sizeof last;
      if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &last, &len) == 0 && last == 0)
        c = 0;
      else if (ready == 0)
        last = ETIMEDOUT;
    } else if (c != 0) {
      last = errno;
    }
    if (c == 0) {
      r.fd = fd;
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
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
  r.head = r.tail = 0;
  r.first = r.pending = 0;
  if (!osc_url_parse(url, r.url, err, errlen) || !resolve(r, url, err, errlen)) return false;
  if (r.fd >= 0)
    came_up(r);
  else
    try_connect(r, clock_wall_ns());
  return true;
}

void osc_receiver_send(osc_receiver& r, const osc_packet* p, int n, uint64_t now) {
  osc_receiver_tend(r, now);
  if (!r.up) {
    for (int i = 0; i < n; ++i) r.dropped += p[i].events;
  } else if (tcp(r)) {
    add_to_stream(r, p, n, now);
  } else {
    send_datagrams(r, p, n, now);
  }
}

bool osc_receiver_waiting(const osc_receiver& r) {
  return !r.up || r.head < r.tail;
}

void osc_receiver_tend(osc_receiver& r, uint64_t now) {
  if (r.up) {
    if (r.head < r.tail) write_stream(r, now);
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
  for (uint64_t now = clock_wall_ns(); r.up && r.head < r.tail && now < deadline;
       now = clock_wall_ns()) {
    pollfd pf{r.fd, POLLOUT, 0};
    poll(&pf, 1, int((deadline - now) / 1000000 + 1));
    write_stream(r, now);
  }
  drop_pending(r);
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  r.up = false;
}
