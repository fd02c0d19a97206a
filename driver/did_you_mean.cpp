// SPDX-License-Identifier: MIT
// A word on the command line that is no option: the option it most likely meant.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "driver/option_table.h"
#include "driver/options.h"

namespace cli {

namespace {

// The edit distance between a and b (insertions, deletions, substitutions, swaps of two
// neighbours): how far a misspelt option is from each real one.
size_t distance(const char* a, const char* b) {
  size_t n = strlen(a), m = strlen(b);
  if (n > 63 || m > 63) return 64;
  size_t d[64][64];
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t best = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
      if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
          d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m];
}

// The option a misspelt one most likely meant, or null when none is close: within a third of
// its length, or one the given word begins (--rec for --record).
const option_spec* nearest(const char* given, size_t len) {
  char word[64];
  if (len >= sizeof word) return nullptr;
  memcpy(word, given, len);
  word[len] = 0;
  const char* bare = word + strspn(word, "-");
  const option_spec* best = nullptr;
  size_t best_d = 0;
  for (size_t i = 0; i < table_size; ++i) {
    const option_spec& s = table[i];
    const char* name = s.name + 2;
    if (strlen(bare) >= 3 && !strncmp(name, bare, strlen(bare))) return &s;
    size_t d = distance(bare, name);
    if (!best || d < best_d) best = &s, best_d = d;
  }
  size_t allowed = strlen(bare) / 3 > 1 ? strlen(bare) / 3 : 1;
  return best && best_d <= allowed ? best : nullptr;
}

}  // namespace

[[noreturn]] void unknown_option(const char* a) {
  size_t len = strcspn(a, "=");
  const option_spec* s = nearest(a, len);
  char line[512];
  if (s)
    snprintf(line, sizeof line, "unknown option '%.*s'; did you mean %s?", int(len), a, s->name);
  else
    snprintf(line, sizeof line, "unknown option '%.*s'", int(len), a);
  bad_usage("%s", line);
}

// A word that is no option: most likely a file meant for one of them.
[[noreturn]] void unexpected_argument(const char* a) {
  const char* dot = strrchr(a, '.');
  const char* meant = "--scenario";
  if (dot && !strcasecmp(dot, ".png")) meant = "--screenshot";
  if (dot && !strcasecmp(dot, ".vcd")) meant = "--trace";
  char line[600];
  snprintf(line, sizeof line, "unexpected argument '%.256s'; did you mean %s %.256s?", a, meant, a);
  bad_usage("%s", line);
}

}  // namespace cli
