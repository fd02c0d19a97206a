// SPDX-License-Identifier: MIT
#include "platform/common/outfile.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"
#include "platform/wallclock.h"

namespace {

uint64_t deadline_ns;  // 0: none yet

void copy(char* out, const char* s) {
  snprintf(out, 4096, "%s", s);
}

// The directory part of a path, and the rest.
void split(const char* path, char* dir, const char** base) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    copy(dir, ".");
    *base = path;
  } else if (slash == path) {
    copy(dir, "/");
    *base = slash + 1;
  } else {
    snprintf(dir, 4096, "%.*s", int(slash - path), path);
    *base = slash + 1;
  }
}

int fail(char* err, size_t errlen, const outfile& f, int e) {
  snprintf(err, errlen, "glovescope: cannot create %s %s: %s", f.what, f.path, strerror(e));
  return false;
}

// The target's permissions for its replacement; for a new file, what the umask allows.
mode_t mode_for(const outfile_target& t) {
  struct stat st;
  if (t.exists && stat(t.path, &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool make_temp(outfile& f, char* err, size_t errlen) {
  char dir[4096];
  const char* base;
  split(f.target.path, dir, &base);
  // A disk that is full already cannot take the file: say so now, not at the end.
  struct statvfs vfs;
  if (statvfs(dir, &vfs) == 0 && vfs.f_bavail == 0 && vfs.f_blocks > 0)
    return fail(err, errlen, f, ENOSPC);
  if (snprintf(f.temp, sizeof f.temp, "%s/.%s.XXXXXX", dir, base) >= int(sizeof f.temp))
    return fail(err, errlen, f, ENAMETOOLONG);
  f.fd = mkostemp(f.temp, O_CLOEXEC);
  if (f.fd < 0) {
    int e = errno;
    f.temp[0] = 0;
    return fail(err, errlen, f, e);
  }
  fchmod(f.fd, mode_for(f.target));
  return true;
}

// An existing target must be one we may write: a read-only file or a running program is refused
// now, though renaming over it would be allowed.
bool may_replace(const outfile& f, char* err, size_t errlen) {
  int fd = open(f.target.path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(err, errlen, f, errno);
  close(fd);
  return true;
}

// Waits until fd takes more, but not past the exit's deadline; false when it does not.
bool wait_writable(int fd) {
  int ms = -1;
  if (deadline_ns) {
    uint64_t now = clock_wall_ns();
    if (now >= deadline_ns) return false;
    ms = int((deadline_ns - now) / 1000000) + 1;
  }
  pollfd pfd{fd, POLLOUT, 0};
  int rc = poll(&pfd, 1, ms);
  return rc > 0 && !(pfd.revents & POLLNVAL);
}

// Writes what it can of [p, p + n); returns how much.  Stops at an error (kept in f); on a
// stream, once a signal is ending the run, it gives up rather than blocks, and as the run ends
// it waits for a slow reader only until the deadline.
size_t write_some(outfile& f, const char* p, size_t n) {
  int flags = -1;
  if (f.stream && deadline_ns) {
    flags = fcntl(f.fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(f.fd, F_SETFL, flags | O_NONBLOCK);
  }
  size_t done = 0;
  while (done < n) {
    // A signal may cut a write short without failing it: look before every write.
    if (f.stream && signal_pending() && !deadline_ns) break;
    ssize_t w = write(f.fd, p + done, n - done);
    if (w < 0 && errno == EINTR) {
      if (signal_pending() && !deadline_ns) break;
      continue;
    }
    if (w < 0 && errno == EAGAIN) {
      if (!wait_writable(f.fd)) break;
      continue;
    }
    if (w <= 0) {
      f.error = w < 0 ? errno : EIO;
      break;
    }
    done += size_t(w);
  }
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(f.fd, F_SETFL, flags);
  f.written += done;
  return done;
}

void report(outfile& f) {
  if (f.quiet) return;
  char line[4400];
  snprintf(line, sizeof line, "glovescope: cannot write %s %s: %s", f.what, f.path,
           strerror(f.error));
  run_fail(line);
}

void release(outfile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (f.lock_fd >= 0) close(f.lock_fd);
  f.lock_fd = -1;
}

}  // namespace

bool outfile_resolve(const char* path, outfile_target& t) {
  t = outfile_target{};
  struct stat st;
  if (stat(path, &st) == 0) {
    t.exists = true;
    t.regular = S_ISREG(st.st_mode);
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    // A device, a FIFO or a terminal is written where it is, by the name it was given.
    if (!t.regular) {
      copy(t.path, path);
      return true;
    }
    char* real = realpath(path, nullptr);
    if (!real) return false;
    copy(t.path, real);
    free(real);
    return true;
  }
  if (errno != ENOENT) return false;
  // No file yet: a dangling link names where it will be.
  t.regular = true;
  char cur[4096];
  copy(cur, path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat lst;
    if (lstat(cur, &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
    char link[4096];
    ssize_t n = readlink(cur, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    if (link[0] == '/') {
      copy(cur, link);
    } else {
      char dir[4096];
      const char* base;
      split(cur, dir, &base);
      char next[8200];
      snprintf(next, sizeof next, "%s/%s", dir, link);
      copy(cur, next);
    }
  }
  // Its directory made absolute, so that two ways of writing one new path compare equal.
  char dir[4096];
  const char* base;
  split(cur, dir, &base);
  char* real = realpath(dir, nullptr);
  if (real) {
    char full[8200];
    snprintf(full, sizeof full, "%s/%s", strcmp(real, "/") ? real : "", base);
    copy(t.path, full);
    free(real);
  } else {
    copy(t.path, cur);  // creating it will say why not
  }
  return true;
}

bool outfile_same(const outfile_target& a, const outfile_target& b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino && (a.regular || b.regular);
  if (!a.exists && !b.exists) return strcmp(a.path, b.path) == 0;
  return false;
}

bool outfile_create(outfile& f, const char* path, const char* what, outfile_mode mode, char* buf,
                    size_t cap, char* err, size_t errlen) {
  f = outfile{};
  f.path = path;
  f.what = what;
  f.buf = buf;
  f.cap = cap;
  if (!outfile_resolve(path, f.target)) return fail(err, errlen, f, errno ? errno : ENOENT);
  const outfile_target& t = f.target;
  if (t.exists && !t.regular) {
    struct stat st;
    if (stat(t.path, &st) == 0 && S_ISDIR(st.st_mode)) return fail(err, errlen, f, EISDIR);
    f.stream = true;
    f.fd = open(t.path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0) return fail(err, errlen, f, errno);
    return true;
  }
  if (mode == outfile_mode::grow && !t.exists) {
    f.fd = open(t.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (f.fd < 0) return fail(err, errlen, f, errno);
    f.made = true;
    flock(f.fd, LOCK_EX | LOCK_NB);
    return true;
  }
  if (t.exists && !may_replace(f, err, errlen)) return false;
  if (mode == outfile_mode::grow) {
    // Another run growing this recording holds its lock.
    f.lock_fd = open(t.path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (f.lock_fd >= 0 && flock(f.lock_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      release(f);
      snprintf(err, errlen, "glovescope: cannot create %s %s: another run is recording to it", what,
               path);
      return false;
    }
  }
  if (!make_temp(f, err, errlen)) {
    release(f);
    return false;
  }
  return true;
}

void outfile_adopt(outfile& f, int fd, const char* what, char* buf, size_t cap) {
  f = outfile{};
  f.fd = fd;
  f.what = what;
  f.path = "";
  f.buf = buf;
  f.cap = cap;
  f.quiet = true;
  struct stat st;
  f.stream = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

bool outfile_flush(outfile& f) {
  if (f.fd < 0 || f.error) {
    f.used = 0;
    return false;
  }
  size_t done = write_some(f, f.buf, f.used);
  if (done < f.used) memmove(f.buf, f.buf + done, f.used - done);
  f.used -= done;
  if (f.error) {
    report(f);
    f.used = 0;
    return false;
  }
  return f.used == 0;
}

void outfile_drain(outfile& f) {
  if (f.fd >= 0 && f.used >= f.cap / 2) outfile_flush(f);
}

// Where the bytes go that a stalled reader has no room for as the run ends: lost from the end,
// so that what does reach the file has no hole in it.
static char discard_area[1 << 16];

char* outfile_room(outfile& f, size_t n) {
  if (f.used + n > f.cap) outfile_flush(f);
  f.discarding = f.used + n > f.cap;
  return f.discarding ? discard_area : f.buf + f.used;
}

void outfile_commit(outfile& f, size_t n) {
  if (f.discarding)
    f.dropped += n;
  else
    f.used += n;
}

void outfile_put(outfile& f, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    size_t chunk = n < f.cap ? n : f.cap;
    if (chunk > sizeof discard_area) chunk = sizeof discard_area;
    memcpy(outfile_room(f, chunk), p, chunk);
    outfile_commit(f, chunk);
    p += chunk;
    n -= chunk;
  }
}

void outfile_mark_whole(outfile& f) {
  if (f.used == 0) f.whole = f.written;
}

void outfile_deadline(uint64_t wall_ns) {
  deadline_ns = wall_ns ? wall_ns : 1;
}

bool outfile_finish(outfile& f, char* err, size_t errlen) {
  if (f.fd < 0) return true;
  outfile_flush(f);
  int e = f.error;
  bool stalled = !e && (f.used > 0 || f.dropped > 0);
  if (!e && !f.stream && fsync(f.fd) != 0) e = errno;
  if (close(f.fd) != 0 && !e) e = errno;
  f.fd = -1;
  if (!e && !stalled && f.temp[0] && rename(f.temp, f.target.path) != 0) e = errno;
  if (e || stalled) {
    if (f.temp[0]) unlink(f.temp);
    if (stalled)
      snprintf(err, errlen,
               "glovescope: %s %s is not complete: its reader stopped reading (%llu bytes dropped)",
               f.what, f.path, static_cast<unsigned long long>(f.dropped + f.used));
    else
      snprintf(err, errlen, "glovescope: cannot write %s %s: %s", f.what, f.path, strerror(e));
  }
  f.temp[0] = 0;
  release(f);
  return !e && !stalled;
}

void outfile_abandon(outfile& f) {
  if (f.fd < 0) return;
  if (f.made) {
    outfile_flush(f);
    if (ftruncate(f.fd, off_t(f.whole)) == 0) fsync(f.fd);
  }
  if (f.temp[0]) unlink(f.temp);
  f.temp[0] = 0;
  release(f);
}

void outfile_discard(outfile& f) {
  if (f.fd < 0) return;
  if (f.temp[0]) unlink(f.temp);
  if (f.made) unlink(f.target.path);
  f.temp[0] = 0;
  release(f);
}
