// SPDX-License-Identifier: MIT
#include "sim/scenario_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/common/signals.h"

namespace {

int fail_io(const scenario_reader& r, char* err, size_t errlen, int e) {
  char path[1024];
  snprintf(err, errlen, "glovescope: --scenario %s: %s",
           scenario_quoted(r.path, strlen(r.path), path, sizeof path), strerror(e));
  return -1;
}

// A signal that ends the run stops the reading wherever it is; the caller's next wait acts on
// it.
int interrupted(const scenario_reader& r, char* err, size_t errlen) {
  return fail_io(r, err, errlen, EINTR);
}

void start(scenario_reader& r) {
  r.len = r.pos = 0;
  r.consumed = 0;
  r.line = 0;
  r.at_end = false;
}

// Fills the buffer after moving what is left of it to the front.  0, or -1 with err.
int refill(scenario_reader& r, char* err, size_t errlen) {
  if (signal_pending()) return interrupted(r, err, errlen);
  if (r.pos > 0) {
    memmove(r.buf, r.buf + r.pos, r.len - r.pos);
    r.len -= r.pos;
    r.pos = 0;
  }
  if (r.fd < 0) {
    size_t n = r.mem_len - r.consumed;
    if (n > sizeof r.buf - r.len) n = sizeof r.buf - r.len;
    memcpy(r.buf + r.len, r.mem + r.consumed, n);
    r.len += n;
    r.consumed += n;
    r.at_end = r.consumed == r.mem_len;
    return 0;
  }
  for (;;) {
    ssize_t n = read(r.fd, r.buf + r.len, sizeof r.buf - r.len);
    if (n < 0 && errno == EINTR) {
      if (signal_pending()) return interrupted(r, err, errlen);
      continue;
    }
    if (n < 0) return fail_io(r, err, errlen, errno);
    if (n == 0) r.at_end = true;
    r.len += size_t(n);
    r.consumed += uint64_t(n);
    return 0;  // a pipe gives what it has; there is no need to wait for more
  }
}

// A buffer full without a newline: a line too long, or no text at all (a file of NUL bytes,
// an image), which is said for what it is.
int no_line(scenario_reader& r, char* err, size_t errlen) {
  ++r.line;
  for (size_t i = r.pos; i < r.len; ++i) {
    unsigned char c = static_cast<unsigned char>(r.buf[i]);
    if (!scenario_text_byte(c))
      return scenario_fail(r, err, errlen, "byte 0x%02X is not text; not a scenario file?", c);
  }
  return scenario_fail(r, err, errlen, "the line is longer than %zu bytes; not a scenario file?",
                       scenario_line_max);
}

}  // namespace

const char* scenario_quoted(const char* p, size_t n, char* out, size_t outlen) {
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    bool plain = c >= 0x20 && c < 0x7F;
    if (o + (plain ? 1 : 4) >= outlen) break;
    if (plain) {
      out[o++] = char(c);
    } else {
      out[o++] = '\\';
      out[o++] = 'x';
      out[o++] = hex[c >> 4];
      out[o++] = hex[c & 15];
    }
  }
  if (outlen) out[o] = 0;
  return out;
}

int scenario_fail(const scenario_reader& r, char* err, size_t errlen, const char* fmt, ...) {
  char path[1024];
  int n =
      snprintf(err, errlen,
               "glovescope: %s:%llu: ", scenario_quoted(r.path, strlen(r.path), path, sizeof path),
               static_cast<unsigned long long>(r.line));
  if (n >= 0 && size_t(n) < errlen) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(err + n, errlen - size_t(n), fmt, args);
    va_end(args);
  }
  return -1;
}

bool scenario_reader_open(scenario_reader& r, const char* path, char* err, size_t errlen) {
  scenario_reader_close(r);
  snprintf(r.path, sizeof r.path, "%s", path);
  start(r);
  // A FIFO opens once its writer comes; until then only a signal ends the wait.
  int fd;
  if (!strcmp(path, "-"))  // standard input, whatever it is (a socket cannot be opened again)
    fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  else
    while ((fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR &&
           !signal_pending()) {
    }
  struct stat st {};
  int e = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e) {
    if (fd >= 0) close(fd);
    fail_io(r, err, errlen, e);
    return false;
  }
  r.fd = fd;
  r.mem = nullptr;
  r.seekable = S_ISREG(st.st_mode);
  return true;
}

void scenario_reader_text(scenario_reader& r, const char* path, std::string_view text) {
  scenario_reader_close(r);
  snprintf(r.path, sizeof r.path, "%s", path);
  start(r);
  r.mem = text.data();
  r.mem_len = text.size();
  r.seekable = true;
}

void scenario_reader_close(scenario_reader& r) {
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  r.mem = nullptr;
  r.mem_len = 0;
  start(r);
}

bool scenario_reader_rewind(scenario_reader& r) {
  if (r.consumed == 0 && r.line == 0) return true;  // nothing read yet: a pipe too starts here
  if (!r.seekable) return false;                    // a pipe cannot start over
  if (r.fd >= 0 && lseek(r.fd, 0, SEEK_SET) != 0) return false;
  start(r);
  return true;
}

int scenario_reader_next(scenario_reader& r, const char** line, size_t* n, char* err,
                         size_t errlen) {
  for (;;) {
    const char* first = r.buf + r.pos;
    size_t have = r.len - r.pos;
    const char* nl = static_cast<const char*>(memchr(first, '\n', have));
    if (nl || (r.at_end && have > 0)) {
      size_t len = nl ? size_t(nl - first) : have;
      if (len > scenario_line_max) return no_line(r, err, errlen);
      *line = first;
      *n = len;
      r.pos += len + (nl ? 1 : 0);
      ++r.line;
      // A byte-order mark some editors put first is no part of the scenario.
      if (r.line == 1 && *n >= 3 && !memcmp(*line, "\xEF\xBB\xBF", 3)) {
        *line += 3;
        *n -= 3;
      }
      return 1;
    }
    if (r.at_end) return 0;
    if (have == sizeof r.buf) return no_line(r, err, errlen);
    if (refill(r, err, errlen) < 0) return -1;
  }
}
