#include "platform/trace.h"

#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool trace_enabled;

// The trace is written through a buffer of our own so that a line costs no system call, and
// flushed whole lines at a time so that what reaches the file is never cut mid-line.
static int fd = -1;
static char buf[1 << 16];
static size_t used;

static void flush_buf() {
  size_t off = 0;
  while (off < used) {
    ssize_t n = write(fd, buf + off, used - off);
    if (n < 0 && errno == EINTR && !signal_pending()) continue;
    if (n <= 0) break;
    off += size_t(n);
  }
  used = 0;
}

bool trace_open(const char* path, char* err, size_t errlen) {
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    snprintf(err, errlen, "glovescope: cannot create trace %s: %s", path, strerror(errno));
    return false;
  }
  trace_enabled = true;
  return true;
}

static void reserve(size_t n) {
  if (used + n > sizeof buf) flush_buf();
}

void trace_line(const char* fmt, ...) {
  if (fd < 0) return;
  reserve(256);
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf + used, sizeof buf - used - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) > sizeof buf - used - 2) n = int(sizeof buf - used - 2);
  used += size_t(n);
  buf[used++] = '\n';
}

void trace_quoted(const char* word, const char* text, size_t n) {
  if (fd < 0) return;
  reserve(strlen(word) + 4 * n + 4);
  // Built past the end of what is committed, so a line is either whole or absent.
  size_t end = used, cap = sizeof buf;
  auto put = [&](char c) {
    if (end < cap) buf[end++] = c;
  };
  for (const char* w = word; *w; ++w) put(*w);
  put(' ');
  put('"');
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)text[i];
    switch (c) {
      case '\\':
        put('\\');
        put('\\');
        break;
      case '"':
        put('\\');
        put('"');
        break;
      case '\n':
        put('\\');
        put('n');
        break;
      case '\t':
        put('\\');
        put('t');
        break;
      case '\r':
        put('\\');
        put('r');
        break;
      default:
        if (c < 0x20 || c > 0x7e) {
          put('\\');
          put('x');
          put(hex[c >> 4]);
          put(hex[c & 15]);
        } else {
          put(char(c));
        }
    }
  }
  put('"');
  put('\n');
  if (end < cap) used = end;
}

void trace_close() {
  if (fd < 0) return;
  flush_buf();
  close(fd);
  fd = -1;
  trace_enabled = false;
}
