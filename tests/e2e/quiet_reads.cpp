// SPDX-License-Identifier: MIT
// The program itself with a watch on the link, linked with -Wl,--wrap: it notes every call that
// writes, sends, syncs or renames while a byte or a sample is being read, or reads or polls a
// serial device then, and ends with status 3 and one line per kind of call if there was any.  Every
// output must queue there and write in the long waits; tests/e2e/quiet_reads_e2e.sh runs it with
// every output on.
//
// The watch stands on the port: a wire tap sees each access of the link, so a transfer is under
// way from one access until the long wait that follows it (where the platform does its own
// work) or until the core turns to anything but the link (the readout, a drawing, a look at the
// keyboard).  Between the bytes of a sample there is nothing but port accesses and short waits.
// The web server's thread is not watched: it is not the link's, and nothing it does can hold a
// transfer (tests/e2e/serve_hang_e2e.py).
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/events/tap.h"

namespace {

bool reading;  // a byte or a sample is being read
bool watching = true;

struct noted_call {
  const char* name;
  unsigned long count;
};
noted_call noted[32];

// The link's thread only: the web server's own thread writes when it likes, and holds no
// transfer by it.
void note(const char* name) {
  if (gettid() != getpid() || !reading) return;
  for (noted_call& n : noted) {
    if (!n.name) n.name = name;
    if (n.name == name) {
      ++n.count;
      return;
    }
  }
}

// The exit's handlers come after the last access (the lines set low) and close the files: no
// transfer is under way then.  Registered at the first access, after the program's own, so that
// it runs before them.
void stop_watching() {
  reading = false;
  watching = false;
}

void wrote(uint8_t, uint64_t) {
  static bool once;
  if (!once) {
    once = true;
    atexit(stop_watching);
  }
  reading = watching;
}
void read(uint8_t, uint64_t) {
  reading = watching;
}
wire_tap wire = {wrote, read, nullptr};

// Told before the call is made: a long wait's own work comes after it.
void seen(const call_event& e) {
  switch (e.what) {
    case call::port_write:
    case call::port_read:
    case call::note:
      break;
    case call::fdelay:
      if (uint32_t(e.a[0]) >= clock_long_wait) reading = false;
      break;
    default:
      reading = false;
  }
}
call_tap calls = {seen, nullptr};

}  // namespace

// The calls that reach a file or a socket.  Each is noted, then made.
#define WRAP(ret, name, params, args)   \
  extern "C" ret __real_##name params;  \
  extern "C" ret __wrap_##name params { \
    note(#name);                        \
    return __real_##name args;          \
  }
WRAP(ssize_t, write, (int fd, const void* p, size_t n), (fd, p, n))
WRAP(ssize_t, writev, (int fd, const iovec* v, int n), (fd, v, n))
WRAP(ssize_t, pwrite, (int fd, const void* p, size_t n, off_t o), (fd, p, n, o))
WRAP(ssize_t, pwritev, (int fd, const iovec* v, int n, off_t o), (fd, v, n, o))
WRAP(ssize_t, send, (int fd, const void* p, size_t n, int f), (fd, p, n, f))
WRAP(ssize_t, sendto, (int fd, const void* p, size_t n, int f, const sockaddr* a, socklen_t l),
     (fd, p, n, f, a, l))
WRAP(ssize_t, sendmsg, (int fd, const msghdr* m, int f), (fd, m, f))
WRAP(int, sendmmsg, (int fd, mmsghdr* m, unsigned n, int f), (fd, m, n, f))
WRAP(int, fsync, (int fd), (fd))
WRAP(int, fdatasync, (int fd), (fd))
WRAP(int, ftruncate, (int fd, off_t n), (fd, n))
WRAP(int, rename, (const char* a, const char* b), (a, b))
WRAP(int, renameat, (int d, const char* a, int e, const char* b), (d, a, e, b))
WRAP(int, renameat2, (int d, const char* a, int e, const char* b, unsigned f), (d, a, e, b, f))
WRAP(int, unlink, (const char* a), (a))
WRAP(int, unlinkat, (int d, const char* a, int f), (d, a, f))
WRAP(size_t, fwrite, (const void* p, size_t s, size_t n, FILE* f), (p, s, n, f))
WRAP(int, fputs, (const char* s, FILE* f), (s, f))
WRAP(int, fputc, (int c, FILE* f), (c, f))
WRAP(int, fflush, (FILE * f), (f))
WRAP(int, vfprintf, (FILE * f, const char* fmt, va_list ap), (f, fmt, ap))
#undef WRAP

extern "C" int __real_vfprintf(FILE*, const char*, va_list);
extern "C" int __wrap_fprintf(FILE* f, const char* fmt, ...) {
  note("fprintf");
  va_list ap;
  va_start(ap, fmt);
  int n = __real_vfprintf(f, fmt, ap);
  va_end(ap);
  return n;
}

// A port fed from a serial device (the bridge) reads and polls it in the long waits only.  The
// keyboard (standard input) and the files a scenario is read from are no serial device.
namespace {
bool serial(int fd) {
  return fd > 2 && isatty(fd);
}
bool any_serial(const pollfd* p, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i)
    if (serial(p[i].fd)) return true;
  return false;
}
}  // namespace
extern "C" ssize_t __real_read(int fd, void* p, size_t n);
extern "C" ssize_t __wrap_read(int fd, void* p, size_t n) {
  if (reading && serial(fd)) note("read of a serial device");
  return __real_read(fd, p, n);
}
extern "C" int __real_poll(pollfd* p, nfds_t n, int t);
extern "C" int __wrap_poll(pollfd* p, nfds_t n, int t) {
  if (reading && any_serial(p, n)) note("poll of a serial device");
  return __real_poll(p, n, t);
}
extern "C" int __real_ppoll(pollfd* p, nfds_t n, const timespec* t, const sigset_t* m);
extern "C" int __wrap_ppoll(pollfd* p, nfds_t n, const timespec* t, const sigset_t* m) {
  if (reading && any_serial(p, n)) note("ppoll of a serial device");
  return __real_ppoll(p, n, t, m);
}

namespace {

// Last of all at exit, after the program's own handlers have closed the files.
void report() {
  bool any = false;
  for (const noted_call& n : noted) {
    if (!n.name) break;
    char line[160];
    int len = snprintf(line, sizeof line, "quiet_reads: %s called %lu times inside a byte read\n",
                       n.name, n.count);
    __real_write(2, line, size_t(len));
    any = true;
  }
  if (any) _exit(3);
}

struct at_start {
  at_start() {
    atexit(report);
    tap_attach(&wire);
    tap_attach(&calls);
  }
} registered;

}  // namespace
