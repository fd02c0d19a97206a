// SPDX-License-Identifier: MIT
// A socket bound to a free port on the loopback interface, for the stream's tests and
// benchmarks: kept open, it is a receiver that never reads; closed again, a port where nobody
// is there.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket (of type SOCK_DGRAM or SOCK_STREAM), its port in *port; -1 when none could be had.
inline int loopback_socket(int type, unsigned* port) {
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port of the given socket type that is free now: taken by a socket, which is
// closed again, so that nobody is there.
inline unsigned free_loopback_port(int type) {
  unsigned port = 0;
  int fd = loopback_socket(type, &port);
  if (fd >= 0) close(fd);
  return port;
}
