// SPDX-License-Identifier: MIT
// Arbitrary bytes as a request's Host and Origin and as a title: a Host taken is one a browser
// could send, naming this machine; an Origin taken is a plain origin of this machine; the text
// for a page is valid UTF-8 and fits, however little room it has.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outputs/web/serve_policy.h"

namespace {

bool valid_utf8(const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    size_t k = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!k || i + k > n) return false;
    uint32_t cp = k == 1 ? c : c & (0x7f >> k);
    for (size_t j = 1; j < k; ++j) {
      if ((s[i + j] & 0xc0) != 0x80) return false;
      cp = cp << 6 | (s[i + j] & 0x3f);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[k] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += k;
  }
  return true;
}

bool plain(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = data[i];
    if (c <= ' ' || c >= 0x7f || c == '/' || c == '@' || c == '?' || c == '#' || c == ',')
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static serve_policy p;
  if (!p.here.n) serve_names_add(p.here, "oldpc");
  const char* text = reinterpret_cast<const char*>(data);
  if (serve_host_ok(p, text, size) && !plain(data, size)) __builtin_trap();
  char canon[300];
  if (serve_origin_ok(p, text, size, canon, sizeof canon)) {
    if (size < 8 || !plain(data + 8, size - 8) || strncmp(canon, "http", 4)) __builtin_trap();
  }
  static char out[4096];
  size_t room = size ? data[0] % 64 + 1 : 1;
  for (size_t n : {room, sizeof out}) {
    size_t len = serve_utf8(text, size, out, n, size && (data[0] & 1));
    if (len >= n || out[len] || !valid_utf8(reinterpret_cast<unsigned char*>(out), len))
      __builtin_trap();
  }
  return 0;
}
