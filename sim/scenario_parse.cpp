// SPDX-License-Identifier: MIT
#include "sim/scenario_parse.h"

#include <cstring>
#include <iterator>

namespace {

struct field {
  const char* name;
  int64_t lo, hi;
};
constexpr field xyz[3] = {{"x", -128, 255}, {"y", -128, 255}, {"z", -128, 255}};
constexpr field byte_fields[3] = {{"b3", 0, 255}, {"b4", 0, 255}, {"code", 0, 255}};
constexpr field count_field = {"count", 0, UINT32_MAX}, seed_field = {"seed", 0, UINT32_MAX},
                units_field = {"units", 0, UINT32_MAX}, code_field = {"code", 0, 255};

struct form {
  const char* word;
  size_t len;
  scenario_kind kind;
  int min, max;
  const char* wants;  // for messages about the number of values
};
constexpr form forms[] = {
    {"sample", 6, scenario_kind::sample, 6, 6, "6 values"},
    {"gap", 3, scenario_kind::gap, 1, 1, "1 value"},
    {"wait", 4, scenario_kind::wait, 1, 1, "1 value"},
    {"noise", 5, scenario_kind::noise, 1, 2, "1 or 2 values"},
    {"unplug", 6, scenario_kind::unplug, 0, 0, "no values"},
    {"plug", 4, scenario_kind::plug, 0, 0, "no values"},
    {"key", 3, scenario_kind::key, 0, scenario_max_codes, "at most 16 codes"},
};

// Decimal or 0x-hex, with an optional sign.  Huge values saturate so that they are reported as
// out of range rather than wrapping into range.
inline bool parse_number(const char* t, size_t n, int64_t& out) {
  bool neg = false;
  if (n > 0 && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    ++t;
    --n;
  }
  int base = 10;
  if (n >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t += 2;
    n -= 2;
  }
  if (n == 0) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned d = unsigned(t[i]) - '0';
    if (d > 9) {
      if (base != 16) return false;
      unsigned l = (unsigned(t[i]) | 0x20) - 'a';
      if (l > 5) return false;
      d = l + 10;
    }
    if (v < (int64_t{1} << 40)) v = v * base + d;
  }
  out = neg ? -v : v;
  return true;
}

struct word {
  const char* p;
  size_t n;
};

// A word as a message shows it: its first 40 bytes, escaped.
struct shown {
  char text[4 * 40 + 1];
  explicit shown(const word& w) { scenario_quoted(w.p, w.n < 40 ? w.n : 40, text, sizeof text); }
};

// Why a word is no value for field f: -1 with err.  Kept apart from the check itself, which
// runs for every value of a long recording and fails almost never.
__attribute__((noinline)) int bad_value(const scenario_reader& r, const word& w, const field& f,
                                        bool number, char* err, size_t errlen) {
  if (!number)
    return scenario_fail(r, err, errlen, "%s '%s' is not a number", f.name, shown(w).text);
  return scenario_fail(r, err, errlen, "%s %s is out of range %lld..%lld", f.name, shown(w).text,
                       static_cast<long long>(f.lo), static_cast<long long>(f.hi));
}

// A value for field f; -1 with err when it is none.
inline int value(const scenario_reader& r, const word& w, const field& f, int64_t& v, char* err,
                 size_t errlen) {
  bool number = parse_number(w.p, w.n, v);
  if (number && v >= f.lo && v <= f.hi) return 0;
  return bad_value(r, w, f, number, err, errlen);
}

// What each byte is on a line: not text at all (a scenario is text; a stray control byte
// means some other file), a blank, the start of a comment, or part of a word.
enum byte_class : uint8_t { not_text, blank, comment, letter };
constexpr auto classes = [] {
  struct table {
    byte_class c[256];
  } t{};
  for (int i = 0; i < 256; ++i)
    t.c[i] = scenario_text_byte(static_cast<unsigned char>(i)) ? letter : not_text;
  t.c[' '] = t.c['\t'] = t.c['\r'] = blank;
  t.c['#'] = comment;
  return t;
}();

}  // namespace

// Every byte is looked at once, the comment's too.
int scenario_parse_line(const scenario_reader& r, const char* text, size_t len, scenario_event& e,
                        char* err, size_t errlen) {
  word words[scenario_max_codes + 2];
  int n = 0, total = 0;
  bool in_comment = false;
  for (size_t i = 0; i < len;) {
    byte_class c = classes.c[static_cast<unsigned char>(text[i])];
    if (c == not_text)
      return scenario_fail(r, err, errlen, "byte 0x%02X is not text; not a scenario file?",
                           static_cast<unsigned char>(text[i]));
    if (c != letter || in_comment) {
      in_comment |= c == comment;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < len && classes.c[static_cast<unsigned char>(text[j])] == letter) ++j;
    if (n < static_cast<int>(std::size(words))) words[n++] = {text + i, j - i};
    ++total;
    i = j;
  }
  if (total == 0) return 0;

  const form* f = nullptr;
  for (const form& candidate : forms) {
    if (candidate.len == words[0].n && !memcmp(candidate.word, words[0].p, words[0].n)) {
      f = &candidate;
      break;
    }
  }
  if (!f) return scenario_fail(r, err, errlen, "unknown event '%s'", shown(words[0]).text);
  int values = total - 1;
  if (values < f->min)
    return scenario_fail(r, err, errlen, "%s needs %s, got %d", f->word, f->wants, values);
  if (values > f->max)
    return scenario_fail(r, err, errlen, "%s takes %s, got %d", f->word, f->wants, values);

  e.kind = f->kind;
  e.count = 0;
  e.n = e.seed = 0;
  int64_t v;
  switch (f->kind) {
    case scenario_kind::sample:
      for (int i = 0; i < 6; i++) {
        if (value(r, words[1 + i], i < 3 ? xyz[i] : byte_fields[i - 3], v, err, errlen)) return -1;
        e.v[i] = static_cast<uint8_t>(v);  // -1 and 255 are the same byte
      }
      break;
    case scenario_kind::gap:
    case scenario_kind::noise:
      if (value(r, words[1], count_field, v, err, errlen)) return -1;
      e.n = static_cast<uint32_t>(v);
      e.seed = scenario_noise_seed;
      if (values == 2) {
        if (value(r, words[2], seed_field, v, err, errlen)) return -1;
        e.seed = static_cast<uint32_t>(v);
      }
      break;
    case scenario_kind::wait:
      if (value(r, words[1], units_field, v, err, errlen)) return -1;
      e.n = static_cast<uint32_t>(v);
      break;
    case scenario_kind::unplug:
    case scenario_kind::plug:
      break;
    case scenario_kind::key:
      e.count = static_cast<uint8_t>(values == 0 ? 1 : values);
      e.codes[0] = 13;  // a bare key is Enter
      for (int i = 0; i < values; i++) {
        if (value(r, words[1 + i], code_field, v, err, errlen)) return -1;
        e.codes[i] = static_cast<uint8_t>(v);
      }
      break;
  }
  return 1;
}

int scenario_read_event(scenario_reader& r, scenario_event& e, char* err, size_t errlen) {
  for (;;) {
    const char* line;
    size_t n;
    int rc = scenario_reader_next(r, &line, &n, err, errlen);
    if (rc <= 0) return rc;
    rc = scenario_parse_line(r, line, n, e, err, errlen);
    if (rc != 0) return rc;
  }
}
