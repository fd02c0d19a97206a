// SPDX-License-Identifier: MIT
// The status line: "\r" and one line on standard error, rewritten in place at most four times a
// second.  The title: the same figures, twice a second at most.
#include "platform/status/status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/chain.h"
#include "platform/common/outfile.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/terminal/keyboard.h"

namespace {

constexpr uint64_t line_ns = 250000000;   // four lines a second at most
constexpr uint64_t title_ns = 500000000;  // two titles a second at most

// A figure of the rate: samples a second over about the last second.
struct point {
  uint64_t samples, wall;
};

// The status line's whole state.
struct status_state {
  bool line_on = false;
  bool hardware = false;  // the port has real lines
  bool shown = false;     // a line is on the terminal
  bool utf8 = false;
  void (*title_sink)(const char*, const char*) = nullptr;
  void (*title_also)(const char*, const char*) = nullptr;
  char port[128] = "";
  char note[320] = "";  // written once, before the first status line
  uint64_t line_due = 0, title_due = 0;
  status_field* fields = nullptr;

  // What the samples say: how many, the last one, when.
  uint64_t samples = 0;
  uint8_t last[6] = {};
  uint64_t last_wall_ns = 0;

  // When the program last looked, or will next look, at the keyboard: right after a sample,
  // and while the glove does not answer once a cycle, after the mode command.
  uint64_t last_frame_unit = 0, last_command_unit = 0;
  bool frame_seen = false, command_seen = false;

  // A key waits while the glove is quiet (no sample for three polls): on a hardware port the
  // keyboard check is up to a cycle away, four seconds at the unit's usual length.  The line
  // says so at once, and when the key will be taken.  (On virtual lines the clock runs ahead to
  // the check as soon as a key waits.)
  bool key_held = false;

  // Samples a second over about the last second (since the first look while there is less):
  // points a quarter of a second apart at least, the oldest of four about a second old.
  point points[4] = {};
  int next_point = 0, n_points = 0;

  // Through the output file, so that a terminal that takes nothing (Ctrl-S) cannot hold up a
  // signal or the exit.
  outfile err_out;
  char err_buf[512] = "";
};

status_state status;

void on_sample(const link_sample& s) {
  ++status.samples;
  for (int i = 0; i < 6; ++i) status.last[i] = s.bytes[i];
  status.last_wall_ns = clock_wall_ns();
}
void on_frame_end(uint64_t unit) {
  status.last_frame_unit = unit;
  status.frame_seen = true;
}
void on_command(uint64_t unit) {
  status.last_command_unit = unit;
  status.command_seen = true;
}
sample_listener listener = {on_sample, on_frame_end, on_command, nullptr};

// The main loop's cycle while the glove does not answer (driver/loop.h): 502 polls 8006 units
// apart, then the mode command, 84206 units, whose long latch pulse the decoder tells of 16980
// units in; then the keyboard check.
constexpr uint64_t poll_units = 8006;
constexpr uint64_t cycle_units = 502 * poll_units + 84206;
constexpr uint64_t command_tail_units = 84206 - 16980;

size_t put_key(char* out, size_t n) {
  if (!status.key_held) return 0;
  uint64_t base = status.last_frame_unit;
  if (status.command_seen &&
      (!status.frame_seen || status.last_command_unit > status.last_frame_unit))
    base = status.last_command_unit + command_tail_units;
  uint64_t now = clock_units(), next = base;
  if (now > base) next = base + (now - base + cycle_units - 1) / cycle_units * cycle_units;
  uint64_t ns = (next - now) * clock_unit_ns();
  int w = snprintf(out, n, "key: ending after the mode command, in %llu s",
                   (unsigned long long)((ns + 999999999) / 1000000000));
  return w > 0 ? (size_t(w) < n ? size_t(w) : n - 1) : 0;
}

// Whether a key now waits for a keyboard check that a quiet glove holds off; true when that has
// just begun.
bool key_newly_held() {
  bool quiet = status.hardware && clock_unit_ns() &&
               clock_units() - (status.frame_seen ? status.last_frame_unit : 0) > 3 * poll_units;
  bool was = status.key_held;
  if (quiet && !keyboard_waiting()) keyboard_take();  // a terminal's key, between the checks
  status.key_held = quiet && keyboard_waiting();
  return status.key_held && !was;
}

uint64_t rate(uint64_t now) {
  int newest = (status.next_point + 3) % 4;
  if (status.n_points == 0 || now - status.points[newest].wall >= 250000000u) {
    status.points[status.next_point] = {status.samples, now};
    status.next_point = (status.next_point + 1) % 4;
    if (status.n_points < 4) ++status.n_points;
  }
  const point& base = status.points[status.n_points < 4 ? 0 : status.next_point];
  if (now <= base.wall) return 0;
  return ((status.samples - base.samples) * 1000000000ull + (now - base.wall) / 2) /
         (now - base.wall);
}

bool answering(uint64_t now) {
  return status.samples > 0 && now - status.last_wall_ns < 1000000000u;
}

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
  outfile_put(status.err_out, s, n);
  outfile_flush(status.err_out);
}

// Whether the glove answers; or, while it does not and a key waits, when the key will be taken.
const char* state(bool ok, char* key, size_t n) {
  if (!ok && put_key(key, n)) return key;
  return ok ? "glove answering" : "no answer";
}

void show_line(uint64_t per_s, bool ok) {
  if (status.note[0]) {
    put("\r", 1);
    put(status.note, strlen(status.note));
    put("\033[K\n", 4);
    status.note[0] = 0;
  }
  const char* dot = status.utf8 ? " \u00b7 " : " - ";
  char line[320];
  // The last sample's x, y and z too: headless in a terminal, this is all there is to see.
  char xyz[48] = "";
  if (status.samples > 0) {
    snprintf(xyz, sizeof xyz, "%sx %d y %d z %d", dot, int8_t(status.last[0]),
             int8_t(status.last[1]), int8_t(status.last[2]));
  }
  char more[160], key[64];
  status_fields(more, sizeof more, dot);
  int n = snprintf(line, sizeof line, "\rglovescope: %s%s%s%s%llu samples%s%llu/s%s%s", status.port,
                   dot, state(ok, key, sizeof key), dot, (unsigned long long)status.samples, dot,
                   (unsigned long long)per_s, xyz, more);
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
  status.shown = true;
}

void show_title(uint64_t per_s, bool ok) {
  char t[320], ascii[320], more[160], key[64];
  const char* st = state(ok, key, sizeof key);
  status_fields(more, sizeof more, " \u2014 ");
  snprintf(t, sizeof t, "glovescope \u2014 %s \u2014 %s \u2014 %llu samples/s%s", status.port, st,
           (unsigned long long)per_s, more);
  status_fields(more, sizeof more, " - ");
  snprintf(ascii, sizeof ascii, "glovescope - %s - %s - %llu samples/s%s", status.port, st,
           (unsigned long long)per_s, more);
  if (status.title_sink) status.title_sink(t, ascii);
  if (status.title_also) status.title_also(t, ascii);
}

}  // namespace

void status_start(const char* port_name, bool hardware, bool line,
                  void (*title)(const char*, const char*)) {
  snprintf(status.port, sizeof status.port, "%s", port_name ? port_name : "");
  status.hardware = hardware;
  status.line_on = line && isatty(2);
  if (status.line_on)
    outfile_adopt(status.err_out, 2, "status line", status.err_buf, sizeof status.err_buf);
  status.title_sink = title;
  status.utf8 = locale_utf8();
  status.line_due = status.title_due = 0;
  decoder_listen(&listener);
}

void status_first_note(const char* line) {
  snprintf(status.note, sizeof status.note, "%s", line);
}

void status_tick() {
  bool title_on = status.title_sink || status.title_also;
  if (!status.line_on && !title_on) return;
  uint64_t now = clock_wall_ns();
  if (key_newly_held()) status.line_due = status.title_due = 0;  // said at once
  if (now >= status.line_due || now >= status.title_due) {
    uint64_t per_s = rate(now);
    bool ok = answering(now);
    if (status.line_on && now >= status.line_due) {
      status.line_due = now + line_ns;
      show_line(per_s, ok);
    }
    if (title_on && now >= status.title_due) {
      status.title_due = now + title_ns;
      show_title(per_s, ok);
    }
  }
  // The clock may sleep past several poll waits; not past the next line or title.
  if (status.line_on) clock_wake_by(status.line_due);
  if (title_on) clock_wake_by(status.title_due);
}

void status_title_also(void (*title)(const char*, const char*)) {
  status.title_also = title;
}

void status_clear() {
  if (!status.line_on || !status.shown) return;
  put("\r\033[K", 4);
  status.shown = false;
  status.line_due = 0;  // written again at the first tick after a continue
}

void status_note(const char* line) {
  char out[600];
  int n =
      snprintf(out, sizeof out, "%s%s\n", status.line_on && status.shown ? "\r\033[K" : "", line);
  if (n <= 0) return;
  size_t len = size_t(n) < sizeof out ? size_t(n) : sizeof out - 1;
  if (status.line_on) {
    put(out, len);  // queued with the line itself, so a terminal that takes nothing holds nothing
    status.shown = false;
    status.line_due = 0;
    return;
  }
  ssize_t w = write(2, out, len);  // one preformatted line
  (void)w;
}

void status_end() {
  decoder_unlisten(&listener);
  status.key_held = false;
  status_clear();
  status.line_on = false;
}

void status_add(status_field* f) {
  chain_add(status.fields, f);
}
void status_remove(status_field* f) {
  chain_remove(status.fields, f);
}

size_t status_fields(char* out, size_t n, const char* sep) {
  size_t used = 0, seplen = strlen(sep);
  if (n) out[0] = 0;
  for (status_field* f = status.fields; f; f = f->next) {
    if (used + seplen + 2 > n) break;
    size_t got = f->put(out + used + seplen, n - used - seplen);
    if (!got) continue;
    memcpy(out + used, sep, seplen);
    used += seplen + got;
  }
  if (used < n) out[used] = 0;
  return used;
}

void status_reset() {
  decoder_unlisten(&listener);
  status = status_state{};
}
