// SPDX-License-Identifier: MIT
// The trace's whole format lives here: `port_write 0x278 0x03`, `fdelay 150`, `kbhit 0`,
// `printf "   5  253  128    "`.  Strings are C-escaped; kbhit, getch and port_read show what
// they returned.  A note from a tap is a comment line, `# ` and its text.
#include "outputs/files/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/common/outfile.h"
#include "platform/events/tap.h"

namespace {

// Queued, and written at long waits: never inside a byte read.  The most a run puts between two
// long waits is under 6 KB (a sample with its drawing, or the mode command); the queue is
// written once a quarter of it is used, which leaves thirty times that free.
outfile file;
char buf[1 << 18];

__attribute__((format(printf, 1, 2))) void put_line(const char* fmt, ...) {
  constexpr size_t most = 256;
  char* p = outfile_room(file, most);
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(p, most - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) > most - 2) n = int(most - 2);
  p[n++] = '\n';
  outfile_commit(file, size_t(n));
}

// "<word> " followed by the bytes as a quoted C string.
void put_quoted(const char* word, const char* text, size_t n) {
  size_t cap = strlen(word) + 4 * n + 4;
  if (cap > 1 << 16) return;
  char* line = outfile_room(file, cap);
  size_t end = 0;
  auto put = [&](char c) {
    if (end < cap) line[end++] = c;
  };
  for (const char* w = word; *w; ++w) put(*w);
  put(' ');
  put('"');
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)text[i];
    const char* esc = c == '\\'   ? "\\\\"
                      : c == '"'  ? "\\\""
                      : c == '\n' ? "\\n"
                      : c == '\t' ? "\\t"
                      : c == '\r' ? "\\r"
                                  : nullptr;
    if (esc) {
      put(esc[0]);
      put(esc[1]);
    } else if (c < 0x20 || c > 0x7e) {
      put('\\');
      put('x');
      put(hex[c >> 4]);
      put(hex[c & 15]);
    } else {
      put(char(c));
    }
  }
  put('"');
  put('\n');
  outfile_commit(file, end);
}

void trace_seen(const call_event& e) {
  const int32_t* a = e.a;
  switch (e.what) {
    case call::initgraph: {
      char word[48];
      snprintf(word, sizeof word, "initgraph %d %d", a[0], a[1]);
      put_quoted(word, e.text, e.len);
      break;
    }
    case call::cleardevice:
      put_line("cleardevice");
      break;
    case call::setcolor:
      put_line("setcolor %d", a[0]);
      break;
    case call::line:
      put_line("line %d %d %d %d", a[0], a[1], a[2], a[3]);
      break;
    case call::rectangle:
      put_line("rectangle %d %d %d %d", a[0], a[1], a[2], a[3]);
      break;
    case call::gotoxy:
      put_line("gotoxy %d %d", a[0], a[1]);
      break;
    case call::printf:
      put_quoted("printf", e.text, e.len);
      break;
    case call::kbhit:
      put_line("kbhit %d", a[0]);
      break;
    case call::getch:
      put_line("getch %d", a[0]);
      break;
    case call::port_write:
      put_line("port_write 0x%03x 0x%02x", unsigned(a[0]), unsigned(a[1]));
      break;
    case call::port_read:
      put_line("port_read 0x%03x 0x%02x", unsigned(a[0]), unsigned(a[1]));
      break;
    case call::fdelay:
      put_line("fdelay %u", uint32_t(a[0]));
      break;
    case call::note: {
      // One line, whatever the note holds.
      const char* nl = static_cast<const char*>(memchr(e.text, '\n', e.len));
      put_line("# %.*s", int(nl ? size_t(nl - e.text) : e.len), e.text);
      break;
    }
  }
}

call_tap tap = {trace_seen, nullptr};

}  // namespace

bool trace_open(const char* path, char* err, size_t errlen) {
  if (!outfile_create(file, path, "trace", outfile_mode::replace, buf, sizeof buf, err, errlen))
    return false;
  tap_attach(&tap);
  return true;
}

bool trace_close(bool keep, char* err, size_t errlen) {
  if (!outfile_is_open(file)) return true;
  tap_detach(&tap);
  if (keep) return outfile_finish(file, err, errlen);
  outfile_abandon(file);
  return true;
}

void trace_discard() {
  tap_detach(&tap);
  outfile_discard(file);
}

void trace_reset() {
  trace_discard();
  file = outfile{};
}
