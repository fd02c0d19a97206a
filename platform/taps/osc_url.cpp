// liblo tells the protocol and reads the host; what it leaves loose (where the host ends, what
// follows it, whether the port is a port) is checked here, so that a mistyped URL is told at
// once rather than streaming somewhere unintended.
#include "platform/taps/osc_url.h"

#include <lo/lo.h>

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
  const char* sep = strstr(url, "://");
  int id = -1;
  if (sep && !strncmp(url, "osc.", 4)) {
    if (!strncmp(url, "osc.udp://", 10)) id = LO_UDP;
    if (!strncmp(url, "osc.tcp://", 10)) id = LO_TCP;
    if (!strncmp(url, "osc.unix://", 11)) id = LO_UNIX;
  }
  if (id < 0 || lo_url_get_protocol_id(url) != id) {
    snprintf(err, errlen, "glovescope: --send '%s': not an OSC URL; one of %s", url, forms);
    return false;
  }
  const char* rest = sep + 3;
  if (id == LO_UNIX) {
    out.proto = osc_proto::unix_dgram;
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
  out.proto = id == LO_TCP ? osc_proto::tcp : osc_proto::udp;
  // liblo reads the host (and takes an IPv6 literal out of its brackets); its getter hands back
  // a malloc'ed copy, or null.
  char* host = lo_url_get_hostname(url);
  size_t host_len = host ? strlen(host) : 0;
  bool host_ok = copy(out.host, sizeof out.host, host, host_len);
  free(host);
  if (!host_len) {
    snprintf(err, errlen, "glovescope: --send '%s': names no host (%s)", url, forms);
    return false;
  }
  if (!host_ok) {
    snprintf(err, errlen, "glovescope: --send '%s': the host name is too long", url);
    return false;
  }
  // The authority ends at the first '/' past the host; it must be exactly HOST:PORT, so that
  // nothing typed after the port is quietly ignored.
  bool bracketed = rest[0] == '[';
  size_t host_at = bracketed ? 1 : 0;
  const char* after = rest + host_at + host_len + (bracketed ? 1 : 0);
  const char* auth_end = after + strcspn(after, "/");
  if (strncmp(rest + host_at, out.host, host_len) || (bracketed && after[-1] != ']') ||
      (*after != ':' && after != auth_end)) {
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
