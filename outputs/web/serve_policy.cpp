// SPDX-License-Identifier: MIT
#include "outputs/web/serve_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace {

// Reduces a request's Host and Origin to one canonical spelling, so that checking them is a plain
// strcmp. serve_host_parse does the splitting and serve_origin_parse builds on it; serve_host_ok
// and serve_origin_ok then look the result up in a serve_policy, whose entries must be in the same
// canonical form. Apart from that, serve_utf8 makes text valid for a page, and the refusal table
// hands refused names from one writing thread to one reading thread through two atomics.
bool name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// A name as names are compared: lower case, without a final dot; an address in its usual form
// (an IPv4-mapped IPv6 address as the IPv4 one).  false: too long for out.
bool canonical(const char* name, size_t len, char* out, size_t n) {
  // 256 is the size of a serve_names slot, so a name that passes fits there with its NUL.
  if (len >= n || len >= 256) return false;
  for (size_t i = 0; i < len; ++i) {
    char c = name[i];
    out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  out[len] = 0;
  if (len > 1 && out[len - 1] == '.') out[len - 1] = 0;
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET6, out, &a6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      // Bytes 12 to 15 hold the IPv4 address, already in network order.
      memcpy(&a4, a6.s6_addr + 12, 4);
      return inet_ntop(AF_INET, &a4, out, socklen_t(n)) != nullptr;
    }
    // Printing the parsed address again leaves one spelling: "0:0:0:0:0:0:0:1" becomes "::1".
    return inet_ntop(AF_INET6, &a6, out, socklen_t(n)) != nullptr;
  }
  if (inet_pton(AF_INET, out, &a4) == 1) return inet_ntop(AF_INET, &a4, out, socklen_t(n));
  return true;
}

// Five digits at most keep v within 99999, so it cannot overflow before the range test. *port is
// written on success alone, which leaves the caller's -1 in place otherwise.
bool port_of(const char* s, size_t len, int* port) {
  if (len < 1 || len > 5) return false;
  int v = 0;
  for (size_t i = 0; i < len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = v;
  return true;
}

// Folds the text but not the prefix, so `with` must be given in lower case.
bool starts_nocase(const char* s, size_t len, const char* with) {
  size_t k = strlen(with);
  if (len < k) return false;
  for (size_t i = 0; i < k; ++i) {
    char c = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i];
    if (c != with[i]) return false;
  }
  return true;
}

// The length of the valid UTF-8 character at s (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), 0 when the bytes there are none, -1 when they begin one that len cuts
// short.
int char_len(const unsigned char* s, size_t len) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  int k;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  // C0 and C1 are left out because they could begin nothing but overlong forms.
  if (c >= 0xc2 && c <= 0xdf)
    k = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    k = 3;
    // E0 then a byte below A0 would be an overlong form of a character under U+0800; ED then a
    // byte above 9F would be a surrogate.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    k = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  for (int i = 1; i < k; ++i) {
    // Bytes are judged in order, so a wrong byte before the cut gives 0, not -1: E2 41 is invalid,
    // E2 82 at the end is cut short.
    if (size_t(i) >= len) return -1;
    unsigned char b = s[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xbf)) return 0;
  }
  return k;
}

bool is_control(const unsigned char* s, int k) {
  if (k == 1) return s[0] < 0x20 || s[0] == 0x7f;
  return k == 2 && s[0] == 0xc2 && s[1] < 0xa0;  // C1: U+0080 to U+009F
}

}  // namespace

// port stays -1 when the text gives none. On false, name may already hold the host, as when just
// the port is bad.
bool serve_host_parse(const char* text, size_t len, char* name, size_t n, int* port) {
  *port = -1;
  if (!len) return false;
  const char* end = text + len;
  const char* after;  // just past the host
  if (text[0] == '[') {
    const char* close = static_cast<const char*>(memchr(text, ']', len));
    if (!close) return false;
    char inside[64];
    size_t k = size_t(close - text - 1);
    if (k >= sizeof inside) return false;
    memcpy(inside, text + 1, k);
    inside[k] = 0;
    in6_addr a6;
    // inet_pton stops at a NUL, so one inside the brackets would hide whatever follows it.
    if (memchr(inside, 0, k) || inet_pton(AF_INET6, inside, &a6) != 1) return false;
    if (!canonical(inside, k, name, n)) return false;
    after = close + 1;
  } else {
    const char* p = text;
    while (p < end && name_char(static_cast<unsigned char>(*p))) ++p;
    // An IPv6 address without brackets fails: "fe80::1" stops after "fe80", and ":1" is then no
    // port.
    if (p == text || !canonical(text, size_t(p - text), name, n)) return false;
    after = p;
  }
  if (after == end) return true;
  if (*after != ':') return false;
  return port_of(after + 1, size_t(end - after - 1), port);
}

bool serve_origin_parse(const char* text, size_t len, char* canon, size_t n, char* host,
                        size_t hostn) {
  if (n) canon[0] = 0;
  if (hostn) host[0] = 0;
  if (len == 4 && !memcmp(text, "null", 4)) return snprintf(canon, n, "null") < int(n);
  const char* scheme;
  int default_port;
  if (starts_nocase(text, len, "http://")) {
    scheme = "http";
    default_port = 80;
  } else if (starts_nocase(text, len, "https://")) {
    scheme = "https";
    default_port = 443;
  } else {
    return false;
  }
  size_t skip = strlen(scheme) + 3;
  int port;
  if (!serve_host_parse(text + skip, len - skip, host, hostn, &port)) return false;
  // name_char admits no colon, so a colon in the canonical host means an IPv6 address, which needs
  // its brackets back.
  const bool v6 = strchr(host, ':') != nullptr;
  char port_text[8] = "";
  if (port != -1 && port != default_port) snprintf(port_text, sizeof port_text, ":%d", port);
  int w =
      snprintf(canon, n, "%s://%s%s%s%s", scheme, v6 ? "[" : "", host, v6 ? "]" : "", port_text);
  // snprintf returns the length it wanted, so an origin cut to fit counts as a failure instead of
  // being compared as a shorter one.
  return w > 0 && size_t(w) < n;
}

// Duplicates are found after canonicalising, so "Host." after "host" takes no second slot.
void serve_names_add(serve_names& t, const char* name) {
  if (t.n >= serve_names::max) return;
  char c[256];
  if (!canonical(name, strlen(name), c, sizeof c) || !*c) return;
  for (int i = 0; i < t.n; ++i)
    if (!strcmp(t.name[i], c)) return;
  memcpy(t.name[t.n++], c, strlen(c) + 1);
}

// name must be canonical already: "LOCALHOST" as typed would not match.
bool serve_name_here(const serve_names& t, const char* name) {
  in_addr a4;
  if (inet_pton(AF_INET, name, &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127) return true;
  if (!strcmp(name, "localhost") || !strcmp(name, "::1") || !strcmp(name, "0.0.0.0") ||
      !strcmp(name, "::"))
    return true;
  for (int i = 0; i < t.n; ++i)
    if (!strcmp(t.name[i], name)) return true;
  return false;
}

// The port must be well formed but is compared with nothing.
bool serve_host_ok(const serve_policy& p, const char* host, size_t len) {
  char name[256];
  int port;
  return serve_host_parse(host, len, name, sizeof name, &port) && serve_name_here(p.here, name);
}

bool serve_origin_ok(const serve_policy& p, const char* origin, size_t len, char* canon, size_t n) {
  char ohost[256];
  if (!serve_origin_parse(origin, len, canon, n, ohost, sizeof ohost)) {
    if (n) canon[0] = 0;
    return false;
  }
  // A listed origin must match in scheme, host and port; the test after the loop looks at the host
  // alone.
  for (int i = 0; i < p.n_origins; ++i)
    if (!strcmp(p.origins[i], canon)) return true;
  // null, unless given; else the page's own (its host is the Host's, a name of this machine)
  // and every other page this machine serves.
  return *ohost && serve_name_here(p.here, ohost);
}

// Output stops before a character or its whole escape that would not fit, so no escape is cut in
// half. With controls, U+0085 (C2 85) becomes "\xC2\x85", eight characters for two bytes.
size_t serve_utf8(const char* text, size_t len, char* out, size_t n, bool controls) {
  if (!n) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t o = 0;
  for (size_t i = 0; i < len;) {
    int k = char_len(s + i, len - i);
    if (k < 0) break;  // cut short at the end
    bool escape = k == 0 || (controls && is_control(s + i, k));
    size_t bytes = k == 0 ? 1 : size_t(k);
    size_t need = escape ? 4 * bytes : bytes;
    if (o + need >= n) break;
    if (escape) {
      for (size_t j = 0; j < bytes; ++j) {
        // The size 5 is four characters and a NUL, which the next write replaces.
        snprintf(out + o, 5, "\\x%02X", s[i + j]);
        o += 4;
      }
    } else {
      memcpy(out + o, s + i, bytes);
      o += bytes;
    }
    i += bytes;
  }
  out[o] = 0;
  return o;
}

// told and told_more are plain fields of the reading side, so neither side may be using the table
// during a reset.
void serve_refusals_reset(serve_refusals& r) {
  r.n.store(0);
  r.more.store(false);
  r.told = 0;
  r.told_more = false;
}

bool serve_refused(serve_refusals& r, bool host, const char* text) {
  // Cut before comparing: a longer text would never equal its stored form and would take a new
  // slot at each refusal.
  char cut[sizeof r.e[0].text];
  snprintf(cut, sizeof cut, "%s", text);
  int k = r.n.load(std::memory_order_relaxed);  // only this side writes it
  for (int i = 0; i < k; ++i)
    if (r.e[i].host == host && !strcmp(r.e[i].text, cut)) return false;
  // With the table full, the first new refusal sets more and returns true; later ones return
  // false.
  if (k == serve_refusals::max) {
    if (r.more.load(std::memory_order_relaxed)) return false;
    r.more.store(true, std::memory_order_release);
    return true;
  }
  r.e[k].host = host;
  memcpy(r.e[k].text, cut, sizeof cut);
  // Published after the entry is filled. The release pairs with the acquire in serve_refusal_line,
  // so a reader that sees the new count sees the whole entry.
  r.n.store(k + 1, std::memory_order_release);
  return true;
}

// Gives one line a call, so the caller repeats it until false. The line about further refusals
// waits until told has caught up with n.
bool serve_refusal_line(serve_refusals& r, char* line, size_t n) {
  if (r.told < r.n.load(std::memory_order_acquire)) {
    const serve_refusals::entry& e = r.e[r.told++];
    if (e.host)
      snprintf(line, n,
               "glovescope: --serve refused a request for %s (its Host; 403): if that name is "
               "this machine's, add --allow-host %s",
               e.text, e.text);
    else if (!strcmp(e.text, "null"))
      snprintf(line, n,
               "glovescope: --serve refused the stream to a page opened from a file or in a "
               "sandboxed frame (Origin null; 403): --allow-origin null lets in every such "
               "page, of any site");
    else
      snprintf(line, n,
               "glovescope: --serve refused the stream to a page of %s (its Origin; 403): to let "
               "it read the glove, add --allow-origin %s",
               e.text, e.text);
    return true;
  }
  if (!r.told_more && r.more.load(std::memory_order_acquire)) {
    r.told_more = true;
    snprintf(line, n, "glovescope: --serve refused more pages and names than are told here");
    return true;
  }
  return false;
}
