// SPDX-License-Identifier: MIT
// Arbitrary bytes as a --send URL: the reader must refuse them with one line that names the
// option, or accept them as a receiver with a host and a port or a socket path, and a prefix
// that is an OSC address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "outputs/osc/osc_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char url[512];
  if (size >= sizeof url) return 0;
  memcpy(url, data, size);
  url[size] = 0;
  osc_url u;
  char err[1024] = "";
  if (!osc_url_parse(url, u, err, sizeof err)) {
    if (strncmp(err, "glovescope: --send", 18) != 0 || strchr(err, '\n')) __builtin_trap();
    return 0;
  }
  if (u.proto == osc_proto::unix_dgram) {
    if (u.path[0] != '/') __builtin_trap();
  } else {
    long port = strtol(u.port, nullptr, 10);
    if (!u.host[0] || port < 1 || port > 65535) __builtin_trap();
  }
  size_t n = strlen(u.prefix);
  if (n && (u.prefix[0] != '/' || u.prefix[n - 1] == '/' || strstr(u.prefix, "//")))
    __builtin_trap();
  return 0;
}
