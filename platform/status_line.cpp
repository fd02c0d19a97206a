// The status line: "\r" and one line on standard error, rewritten in place at most four times a
// second, only when standard error is a terminal.
#include "platform/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/link_watch.h"

namespace {

constexpr uint64_t tick_ns = 250000000;  // four lines a second at most

bool on;
bool shown;  // a line is on the terminal
bool utf8;
char port[128];
uint64_t next_due;

bool locale_utf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = getenv(n);
    if (v && *v) return strcasestr(v, "utf-8") || strcasestr(v, "utf8");
  }
  return false;
}

int columns() {
  winsize ws;
  if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void put(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

}  // namespace

void status_line_start(const char* port_name) {
  on = isatty(2);
  if (!on) return;
  snprintf(port, sizeof port, "%s", port_name ? port_name : "");
  utf8 = locale_utf8();
  next_due = 0;
}

void status_line_tick() {
  if (!on) return;
  uint64_t now = clock_wall_ns();
  if (now < next_due) return;
  next_due = now + tick_ns;

  const link_stats* st = link_watch_stats();
  uint64_t per_s = link_watch_rate(now);
  bool answering = link_watch_answering(now);

  const char* dot = utf8 ? " \u00b7 " : " - ";
  char line[320];
  // The last sample's x, y and z too: headless in a terminal, this is all there is to see.
  char last[48] = "";
  if (st->samples > 0) {
    snprintf(last, sizeof last, "%sx %d y %d z %d", dot, int8_t(st->last[0]), int8_t(st->last[1]),
             int8_t(st->last[2]));
  }
  int n = snprintf(line, sizeof line, "\rglovescope: %s%s%s%s%llu samples%s%llu/s%s", port, dot,
                   answering ? "glove answering" : "no answer", dot,
                   (unsigned long long)st->samples, dot, (unsigned long long)per_s, last);
  if (n < 0) return;
  size_t len = size_t(n) < sizeof line - 4 ? size_t(n) : sizeof line - 4;
  // Keep to one terminal line, so that "\r" returns to its start: count columns (UTF-8
  // continuation bytes take none) and cut before the last column.
  int room = columns() - 1, cols = 0;
  size_t cut = 1;
  for (size_t i = 1; i < len; ++i) {
    if ((uint8_t(line[i]) & 0xc0) != 0x80) {
      if (cols == room) break;
      ++cols;
    }
    cut = i + 1;
  }
  len = cut;
  memcpy(line + len, "\033[K", 3);
  put(line, len + 3);
  shown = true;
}

void status_line_end() {
  if (!on || !shown) return;
  put("\r\033[K", 4);
  shown = false;
}
