// SPDX-License-Identifier: MIT
#include "outputs/web/serve_where.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the --serve text into a numeric address and port, then tries them with a real bind.
// serve_where_parse splits, resolves and binds in that order, and a step that fails leaves through
// fail with one line in err. The filled serve_where then feeds serve_where_names, which collects
// what this machine is called for the Host and Origin checks, and serve_where_url, which words the
// address to open.
constexpr const char* form = "[ADDRESS:]PORT (8080, 0.0.0.0:8080, [::1]:8080)";

bool fail(char* err, size_t errlen, const char* text, const char* why) {
  snprintf(err, errlen, "glovescope: --serve '%s': %s", text, why);
  return false;
}

// The length test comes before atoi, so the value cannot pass 99999. 0 is accepted here, unlike in
// a request's port, and port may be written even when the result is false.
bool port_of(const char* s, int& port) {
  if (!*s || strlen(s) > 5) return false;
  for (const char* c = s; *c; ++c)
    if (!isdigit(static_cast<unsigned char>(*c))) return false;
  port = atoi(s);
  return port >= 0 && port <= 65535;
}

// The address as a socket address: a numeric one as it is, a name through the resolver (its
// first IPv4 address, as a browser on this machine tries it).
bool resolve(const char* text, const char* host, sockaddr_storage& sa, char* err, size_t errlen) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc) {
    char why[256];
    snprintf(why, sizeof why, "cannot resolve '%s': %s", host, gai_strerror(rc));
    return fail(err, errlen, text, why);
  }
  // The first result stands unless an IPv4 one is found, so "::1" or a name with IPv6 addresses
  // alone still resolves.
  const addrinfo* pick = res;
  for (const addrinfo* a = res; a; a = a->ai_next)
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  // ai_addr belongs to the list, so it is copied out before the list is freed.
  memcpy(&sa, pick->ai_addr, pick->ai_addrlen);
  freeaddrinfo(res);
  return true;
}

bool is_loopback(const sockaddr_storage& sa) {
  if (sa.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(sa).sin_addr.s_addr) >> 24) == 127;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a);
}

}  // namespace

bool serve_where_parse(const char* text, serve_where& w, char* err, size_t errlen) {
  w = serve_where{};
  char host[256] = "127.0.0.1";
  const char* port_text = text;
  if (text[0] == '[') {
    const char* close = strchr(text, ']');
    if (!close || close[1] != ':' || size_t(close - text - 1) >= sizeof host) {
      char why[160];
      snprintf(why, sizeof why, "not %s", form);
      return fail(err, errlen, text, why);
    }
    // For "[::1]:8080" the bracket closes at offset 4, so three characters are copied and the port
    // starts two past the bracket.
    memcpy(host, text + 1, size_t(close - text - 1));
    host[close - text - 1] = 0;
    port_text = close + 2;
  } else if (const char* colon = strrchr(text, ':')) {
    // The split is at the last colon, so an earlier one means an IPv6 address without brackets: in
    // "::1:8080" the port could not be told from the address.
    if (colon == text || size_t(colon - text) >= sizeof host ||
        memchr(text, ':', size_t(colon - text))) {
      char why[160];
      snprintf(why, sizeof why, "not %s; an IPv6 address goes in brackets", form);
      return fail(err, errlen, text, why);
    }
    memcpy(host, text, size_t(colon - text));
    host[colon - text] = 0;
    port_text = colon + 1;
  }
  if (!port_of(port_text, w.port)) {
    char why[200];
    snprintf(why, sizeof why,
             "the port is a number from 1 to 65535, or 0 for any free one, not '%s' (%s)",
             port_text, form);
    return fail(err, errlen, text, why);
  }
  sockaddr_storage sa{};
  if (!resolve(text, host, sa, err, errlen)) return false;
  w.loopback = is_loopback(sa);
  socklen_t len;
  if (sa.ss_family == AF_INET) {
    // resolve asks for no service, so the port has to be put in here, in network order, before the
    // bind.
    reinterpret_cast<sockaddr_in&>(sa).sin_port = htons(uint16_t(w.port));
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(sa).sin_addr, w.address, sizeof w.address);
    len = sizeof(sockaddr_in);
  } else {
    reinterpret_cast<sockaddr_in6&>(sa).sin6_port = htons(uint16_t(w.port));
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(sa).sin6_addr, w.address,
              sizeof w.address);
    len = sizeof(sockaddr_in6);
  }
  // Bound once here, as the server will bind it, for a message that says what is wrong.
  int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(err, errlen, text, strerror(errno));
  int one = 1;
  // Without this, connections of an ended run still in TIME_WAIT could make the port look in use.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Keeps "::" to IPv6, so a program on the same IPv4 port does not make the bind fail.
  if (sa.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), len);
  // Saved at once, since close may change errno.
  int e = errno;
  close(fd);
  // For port 0 the kernel's pick is let go with the socket, and w.port stays 0.
  if (rc == 0) return true;
  char why[256];
  if (e == EADDRINUSE)
    snprintf(why, sizeof why,
             "port %d is in use at %s; another program listens there, choose "
             "another port",
             w.port, w.address);
  else if (e == EADDRNOTAVAIL)
    snprintf(why, sizeof why,
             "%s is no address of this machine; give one of its own, or "
             "0.0.0.0 for all",
             w.address);
  else if (e == EACCES)
    snprintf(why, sizeof why, "port %d needs privileges; choose one from 1024 up", w.port);
  else
    snprintf(why, sizeof why, "cannot listen at %s port %d: %s", w.address, w.port, strerror(e));
  return fail(err, errlen, text, why);
}

// The address and host name go in first, so many interfaces cannot crowd them out of the table. If
// getifaddrs fails, these two still stand.
void serve_where_names(const serve_where& w, serve_names& t) {
  serve_names_add(t, w.address);
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    // gethostname may leave a name it had to cut without a NUL.
    host[sizeof host - 1] = 0;
    serve_names_add(t, host);
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may be listed without an address.
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN];
    const sockaddr* sa = a->ifa_addr;
    if (sa->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    else
      continue;
    serve_names_add(t, text);
  }
  freeifaddrs(list);
}

// port is passed separately because w.port may be 0, which is no port to open.
void serve_where_url(const serve_where& w, int port, char* out, size_t n) {
  const bool v6 = strchr(w.address, ':') != nullptr;
  const bool any = !strcmp(w.address, "0.0.0.0") || !strcmp(w.address, "::");
  char host[256];
  // A wildcard address is nothing to browse to, so the host name replaces it; the address itself
  // is the fallback when there is no name.
  if (!any || gethostname(host, sizeof host) != 0 || !host[0]) {
    snprintf(host, sizeof host, "%s%s%s", v6 ? "[" : "", w.address, v6 ? "]" : "");
  }
  host[sizeof host - 1] = 0;
  if (any)
    snprintf(out, n, "http://%s:%d/ (every address of this machine; here http://%s:%d/)", host,
             port, v6 ? "[::1]" : "127.0.0.1", port);
  else
    snprintf(out, n, "http://%s:%d/", host, port);
}
