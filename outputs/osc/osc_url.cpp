// SPDX-License-Identifier: MIT
// Read here rather than by liblo's URL getters, which trust sscanf and read past the end of some
// malformed URLs ("osc.udp://"), and leave loose where the host ends and what follows the port.
// Checked whole, so that a mistyped URL is told at once rather than streaming somewhere
// unintended.
#include "outputs/osc/osc_url.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char forms[] =
    "osc.udp://HOST:PORT[/PREFIX], osc.tcp://HOST:PORT[/PREFIX] or osc.unix:///PATH";

bool copy(char* to, size_t n, const char* from, size_t len) {
  if (!from || len >= n) return false;
  memcpy(to, from, len);
  to[len] = 0;
  return true;
}

// An OSC address: '/'-separated parts, none empty, of printable characters other than the ones
// that OSC gives a meaning (space # * , ? [ ] { }).  A lone "/" is the root: no prefix at all.
bool prefix_ok(const char* p, size_t len) {
  if (len == 1) return true;
  if (p[len - 1] == '/') return false;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c <= ' ' || c >= 0x7f || strchr("#*,?[]{}", c)) return false;
    if (c == '/' && (i + 1 == len || p[i + 1] == '/')) return false;
  }
  return true;
}

}  // namespace

bool osc_url_parse(const char* url, osc_url& out, char* err, size_t errlen) {
  out = osc_url{};
  // Every message below quotes the URL: it must not break the line or the terminal.
  for (const char* c = url; *c; ++c) {
    if (static_cast<unsigned char>(*c) < ' ' || *c == 0x7f) {
      snprintf(err, errlen, "glovescope: --send: the URL holds a control character");
      return false;
    }
  }
  const char* rest = nullptr;
  if (!strncmp(url, "osc.udp://", 10)) {
    out.proto = osc_proto::udp;
    rest = url + 10;
  } else if (!strncmp(url, "osc.tcp://", 10)) {
    out.proto = osc_proto::tcp;
    rest = url + 10;
  } else if (!strncmp(url, "osc.unix://", 11)) {
    out.proto = osc_proto::unix_dgram;
    rest = url + 11;
  } else {
    snprintf(err, errlen, "glovescope: --send '%s': not an OSC URL; one of %s", url, forms);
    return false;
  }
  if (out.proto == osc_proto::unix_dgram) {
    snprintf(out.prefix, sizeof out.prefix, "%s", osc_default_prefix);
    if (rest[0] != '/') {
      snprintf(
          err, errlen,
          "glovescope: --send '%s': needs the socket's whole path, as in osc.unix:///tmp/glove",
          url);
      return false;
    }
    if (!copy(out.path, sizeof out.path, rest, strlen(rest))) {
      snprintf(err, errlen, "glovescope: --send '%s': the socket's path is longer than %zu bytes",
               url, sizeof out.path - 1);
      return false;
    }
    return true;
  }
  // HOST:PORT, the host an IPv6 literal in brackets or anything up to the port; the authority
  // ends at the first '/' after it, and must be exactly that, so that nothing typed after the
  // port is quietly ignored.
  const char* host = rest;
  const char* host_end = rest + strcspn(rest, ":/");
  const char* after = host_end;
  if (rest[0] == '[') {
    const char* close = strchr(rest, ']');
    host = rest + 1;
    host_end = close ? close : rest + strlen(rest);
    after = close ? close + 1 : host_end;
  }
  const char* auth_end = after + strcspn(after, "/");
  if (host_end == host) {
    snprintf(err, errlen, "glovescope: --send '%s': names no host (%s)", url, forms);
    return false;
  }
  if (!copy(out.host, sizeof out.host, host, size_t(host_end - host))) {
    snprintf(err, errlen, "glovescope: --send '%s': the host name is too long", url);
    return false;
  }
  if ((rest[0] == '[' && *host_end != ']') || (*after != ':' && after != auth_end)) {
    snprintf(err, errlen, "glovescope: --send '%s': '%.*s' is not HOST:PORT", url,
             int(auth_end - rest), rest);
    return false;
  }
  if (after == auth_end) {
    snprintf(err, errlen, "glovescope: --send '%s': names no port (%s)", url, forms);
    return false;
  }
  size_t port_len = size_t(auth_end - after - 1);
  long n = 0;
  for (size_t i = 0; i < port_len && n <= 65535; ++i)
    n = after[1 + i] >= '0' && after[1 + i] <= '9' ? n * 10 + (after[1 + i] - '0') : 65536;
  if (n < 1 || n > 65535) {
    snprintf(err, errlen,
             "glovescope: --send '%s': the port is a number from 1 to 65535, not '%.*s'", url,
             int(port_len), after + 1);
    return false;
  }
  snprintf(out.port, sizeof out.port, "%ld", n);
  const char* path = auth_end;
  size_t len = strlen(path);
  if (!len) {
    snprintf(out.prefix, sizeof out.prefix, "%s", osc_default_prefix);
    return true;
  }
  if (!prefix_ok(path, len)) {
    snprintf(err, errlen,
             "glovescope: --send '%s': the prefix '%s' is not an OSC address (parts after '/', "
             "none empty, without spaces or # * , ? [ ] { })",
             url, path);
    return false;
  }
  if (len == 1) return true;  // the root: "/sample", "/hand", "/link"
  if (!copy(out.prefix, sizeof out.prefix, path, len)) {
    snprintf(err, errlen, "glovescope: --send '%s': the prefix is longer than %zu bytes", url,
             sizeof out.prefix - 1);
    return false;
  }
  return true;
}
