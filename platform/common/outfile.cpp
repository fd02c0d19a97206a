// SPDX-License-Identifier: MIT
#include "platform/common/outfile.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/common/outfile_sys.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"

namespace {

const outfile_syscalls kernel_calls = {renameat2};
constexpr int most_files = 16;

// The files' whole state: the calls that name a new recording, the exit's deadline, the files
// made by outfile_create and still open, for outfile_service, and those finished while held, for
// outfile_release.
struct outfile_state {
  const outfile_syscalls* sys = &kernel_calls;
  uint64_t deadline_ns = 0;  // 0: none yet
  outfile* open_files[most_files] = {};
  outfile* held_files[most_files] = {};
  bool holding = false;
};
outfile_state files;

void enlist(outfile** list, outfile& f) {
  for (int i = 0; i < most_files; ++i) {
    if (!list[i]) {
      list[i] = &f;
      return;
    }
  }
}
void delist(outfile** list, outfile& f) {
  for (int i = 0; i < most_files; ++i)
    if (list[i] == &f) list[i] = nullptr;
}

// A path as messages show it: whole when it is of a sensible length, else its two ends, so
// that the line still ends with the reason.
void set_path(outfile& f, const char* path) {
  static char shown[most_files][320];
  static int next;
  size_t n = strlen(path);
  if (n < sizeof shown[0]) {
    f.path = path;
    return;
  }
  char* s = shown[next++ % most_files];
  snprintf(s, sizeof shown[0], "%.150s...%s", path, path + n - 150);
  f.path = s;
}

bool fail(char* err, size_t errlen, const outfile& f, int e) {
  snprintf(err, errlen, "glovescope: cannot create %s %s: %s", f.what, f.path, strerror(e));
  return false;
}

void release(outfile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (f.lock_fd >= 0) close(f.lock_fd);
  f.lock_fd = -1;
  if (f.dir_fd >= 0) close(f.dir_fd);
  f.dir_fd = -1;
  f.ready = false;
  delist(files.open_files, f);
  delist(files.held_files, f);
}

void drop_temp(outfile& f) {
  if (f.temp[0] && f.dir_fd >= 0) unlinkat(f.dir_fd, f.temp, 0);
  f.temp[0] = 0;
}

// ".NAME.XXXXXX" in the target's directory, made exclusively; a long name is shortened so that
// the temporary name stays within NAME_MAX.
int open_temp(outfile& f) {
  for (int tries = 0; tries < 100; ++tries) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t r = clock_wall_ns() * 6364136223846793005ull +
                 uint64_t(getpid()) * 1442695040888963407ull + uint64_t(tries);
    char suffix[7];
    for (int i = 0; i < 6; ++i, r /= 62) suffix[i] = chars[r % 62];
    suffix[6] = 0;
    snprintf(f.temp, sizeof f.temp, ".%.*s.%s", int(sizeof f.temp - 9), f.target.name, suffix);
    int fd = openat(f.dir_fd, f.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) f.temp[0] = 0;
      return fd;
    }
  }
  f.temp[0] = 0;
  errno = EEXIST;
  return -1;
}

// The replacement takes what it can of the old file: owner and group (as root, or a group the
// process is in), extended attributes (an ACL among them), permissions last.
void copy_attributes(outfile& f, const struct stat& st) {
  if (fchown(f.fd, st.st_uid, st.st_gid) != 0 && fchown(f.fd, uid_t(-1), st.st_gid) != 0) {
  }
  char path[PATH_MAX + NAME_MAX + 2];
  if (snprintf(path, sizeof path, "%s/%s", f.target.dir, f.target.name) < int(sizeof path)) {
    char names[4096];
    ssize_t n = llistxattr(path, names, sizeof names);
    for (ssize_t i = 0; i < n; i += ssize_t(strlen(names + i)) + 1) {
      char value[4096];
      ssize_t v = lgetxattr(path, names + i, value, sizeof value);
      if (v >= 0) fsetxattr(f.fd, names + i, value, size_t(v), 0);
    }
  }
  fchmod(f.fd, st.st_mode & 07777);
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// An existing target must be one we may write and rename over: a read-only file, a running
// program, another user's file in a sticky directory or a mount point is refused now.
bool may_replace(const outfile& f, const struct stat& st, char* err, size_t errlen) {
  int fd = openat(f.dir_fd, f.target.name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(err, errlen, f, errno);
  close(fd);
  struct stat dir;
  if (fstat(f.dir_fd, &dir) != 0) return fail(err, errlen, f, errno);
  uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me)
    return fail(err, errlen, f, EPERM);
  // A file with something mounted on it cannot be renamed over.  The mount ids tell; the devices
  // do not, since on an overlay (a container's root, a live system) a file reports the device
  // of the layer beneath while its directory reports the overlay's.
  struct statx sd, sf;
  if (statx(f.dir_fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sd) == 0 &&
      statx(f.dir_fd, f.target.name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sf) == 0 &&
      (sd.stx_mask & sf.stx_mask & STATX_MNT_ID) && sd.stx_mnt_id != sf.stx_mnt_id)
    return fail(err, errlen, f, EBUSY);
  return true;
}

// What a file system says when it lacks a call or one of its flags, rather than refusing this
// use of it.
bool unsupported(int e) {
  return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// A file system with no locks (an NFS mount without its lock service) has nothing to tell other
// runs with: the file is made all the same.  false: another run holds it.
bool lock_new(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// A directory is synced where the file system can sync one; one that cannot says so with these.
bool dir_synced(int dir_fd) {
  return fsync(dir_fd) == 0 || unsupported(errno) || errno == EROFS;
}

// Gives the locked temporary file the target's name, never taking it from a file that has it:
// RENAME_NOREPLACE where the file system has the flag.  Where it has not (9p, CIFS, most FUSE
// file systems, some NFS servers), the name is made with O_EXCL, which every one of them has,
// and locked in its turn; the temporary file goes.  (Not a hard link to the temporary file: a
// FUSE file system may give the kernel the two names as two files, with a lock and a size of
// their own.)  0, or the errno.
int name_new(outfile& f) {
  if (files.sys->renameat2(f.dir_fd, f.temp, f.dir_fd, f.target.name, RENAME_NOREPLACE) == 0) {
    f.temp[0] = 0;
    return 0;
  }
  if (!unsupported(errno)) return errno;
  int fd =
      openat(f.dir_fd, f.target.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  // Another run that found the name before the lock has it now: that run replaces this new,
  // empty file, and this one gives way.
  if (!lock_new(fd)) {
    close(fd);
    return EWOULDBLOCK;
  }
  drop_temp(f);
  close(f.fd);
  f.fd = fd;
  return 0;
}

// A new recording: made as a temporary file, locked, then given its name (if no one took it
// meanwhile) and the name made durable.
bool make_in_place(outfile& f, char* err, size_t errlen) {
  f.fd = open_temp(f);
  if (f.fd < 0) return fail(err, errlen, f, errno);
  fchmod(f.fd, new_file_mode());
  int e = lock_new(f.fd) ? name_new(f) : EWOULDBLOCK;
  if (e) {
    drop_temp(f);
    close(f.fd);
    f.fd = -1;
    if (e != EWOULDBLOCK) return fail(err, errlen, f, e);
    snprintf(err, errlen, "glovescope: cannot create %s %s: another run is recording to it", f.what,
             f.path);
    return false;
  }
  f.made = true;
  dir_synced(f.dir_fd);
  return true;
}

// Waits until fd takes more, but not past the exit's deadline; false when it does not.
bool wait_writable(int fd) {
  int ms = -1;
  if (files.deadline_ns) {
    uint64_t now = clock_wall_ns();
    if (now >= files.deadline_ns) return false;
    ms = int((files.deadline_ns - now) / 1000000) + 1;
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
  if (f.stream && files.deadline_ns) {
    flags = fcntl(f.fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(f.fd, F_SETFL, flags | O_NONBLOCK);
  }
  size_t done = 0;
  while (done < n) {
    // A signal may cut a write short without failing it: look before every write.
    if (f.stream && signal_pending() && !files.deadline_ns) break;
    ssize_t w = write(f.fd, p + done, n - done);
    if (w < 0 && errno == EINTR) {
      if (signal_pending() && !files.deadline_ns) break;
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

void describe(const outfile& f, char* out, size_t n) {
  if (f.adopted)
    snprintf(out, n, "glovescope: cannot write the %s to %s: %s", f.what, f.path,
             strerror(f.error));
  else if (f.overflowed)
    snprintf(out, n,
             "glovescope: cannot write %s %s: more came between two waits than its %zu KiB queue "
             "holds",
             f.what, f.path, f.cap >> 10);
  else
    snprintf(out, n, "glovescope: cannot write %s %s: %s", f.what, f.path, strerror(f.error));
}

void report(outfile& f) {
  // A reader of the readout that went away is no failure: the run ends as a closed terminal
  // ends it.  Anything else (a full disk, a device that fails) is the readout lost.
  if (f.adopted && f.error == EPIPE) return;
  char line[4400];
  describe(f, line, sizeof line);
  run_fail(line);
}

bool install(outfile& f, char* err, size_t errlen) {
  int e = 0;
  if (f.temp[0]) {
    if (renameat(f.dir_fd, f.temp, f.dir_fd, f.target.name) != 0)
      e = errno;
    else
      f.temp[0] = 0;
  }
  if (!e && f.dir_fd >= 0 && !dir_synced(f.dir_fd)) e = errno;
  if (e) {
    drop_temp(f);
    snprintf(err, errlen, "glovescope: cannot write %s %s: %s", f.what, f.path, strerror(e));
  }
  release(f);
  return !e;
}

}  // namespace

bool outfile_create(outfile& f, const char* path, const char* what, outfile_mode mode, char* buf,
                    size_t cap, char* err, size_t errlen) {
  f = outfile{};
  set_path(f, path);
  f.what = what;
  f.buf = buf;
  f.cap = cap;
  f.queued = true;
  if (!outpath_resolve(path, f.target)) return fail(err, errlen, f, errno ? errno : ENOENT);
  const outpath& t = f.target;
  if (t.exists && !t.regular) {
    f.stream = true;
    f.fd = open(t.given, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0) return fail(err, errlen, f, errno);
    enlist(files.open_files, f);
    return true;
  }
  f.dir_fd = open(t.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.dir_fd < 0) return fail(err, errlen, f, errno);
  enlist(files.open_files, f);
  // A disk that is full already cannot take the file: say so now, not at the end.
  struct statvfs vfs;
  if (fstatvfs(f.dir_fd, &vfs) == 0 && vfs.f_bavail == 0 && vfs.f_blocks > 0) {
    release(f);
    return fail(err, errlen, f, ENOSPC);
  }
  struct stat st {};
  bool exists = fstatat(f.dir_fd, t.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (mode == outfile_mode::grow && !exists) {
    if (!make_in_place(f, err, errlen)) {
      release(f);
      return false;
    }
    return true;
  }
  if (exists && !may_replace(f, st, err, errlen)) {
    release(f);
    return false;
  }
  if (exists && mode == outfile_mode::grow) {
    // Another run growing this recording holds its lock.
    f.lock_fd = openat(f.dir_fd, t.name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (f.lock_fd >= 0 && flock(f.lock_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      release(f);
      snprintf(err, errlen, "glovescope: cannot create %s %s: another run is recording to it", what,
               path);
      return false;
    }
  }
  f.fd = open_temp(f);
  if (f.fd < 0) {
    int e = errno;
    release(f);
    return fail(err, errlen, f, e);
  }
  if (exists)
    copy_attributes(f, st);
  else
    fchmod(f.fd, new_file_mode());
  return true;
}

void outfile_adopt(outfile& f, int fd, const char* what, char* buf, size_t cap) {
  f = outfile{};
  f.fd = fd;
  f.what = what;
  f.path = fd == 1 ? "standard output" : "its descriptor";
  f.buf = buf;
  f.cap = cap;
  f.adopted = true;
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

void outfile_service() {
  for (outfile* f : files.open_files) {
    if (!f || !f->used || f->error) continue;
    // A file in place may be watched as it grows; one being replaced is read only at the end.
    if (!f->made && !f->stream && f->used < f->cap / 4) continue;
    if (outfile_flush(*f) && f->made) f->whole = f->written;
  }
}

// Where the bytes go that a stalled reader has no room for as the run ends: lost from the end,
// so that what does reach the file has no hole in it.
static char discard_area[1 << 16];

char* outfile_room(outfile& f, size_t n) {
  // Inside the run a queued file is written only at long waits: a full queue is its failure.
  if (f.used + n > f.cap && (!f.queued || files.deadline_ns)) outfile_flush(f);
  f.discarding = f.used + n > f.cap;
  if (f.discarding && f.queued && !files.deadline_ns && !f.error) {
    f.overflowed = true;
    f.error = ENOBUFS;
    report(f);
  }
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
  files.deadline_ns = wall_ns ? wall_ns : 1;
}

bool outfile_finish(outfile& f, char* err, size_t errlen) {
  if (f.fd < 0) return true;
  outfile_flush(f);
  int e = f.error;
  bool stalled = !e && (f.used > 0 || f.dropped > 0);
  if (!e && !f.stream && fsync(f.fd) != 0) e = errno;
  if (close(f.fd) != 0 && !e) e = errno;
  f.fd = -1;
  if (e || stalled) {
    if (stalled)
      snprintf(err, errlen,
               "glovescope: %s %s is not complete: its reader stopped reading (%llu bytes dropped)",
               f.what, f.path, static_cast<unsigned long long>(f.dropped + f.used));
    else if (f.overflowed)
      describe(f, err, errlen);
    else
      snprintf(err, errlen, "glovescope: cannot write %s %s: %s", f.what, f.path, strerror(e));
    drop_temp(f);
    release(f);
    return false;
  }
  if (f.made) f.whole = f.written;
  if (!files.holding) return install(f, err, errlen);
  f.ready = true;
  enlist(files.held_files, f);
  return true;
}

void outfile_hold() {
  files.holding = true;
}

bool outfile_release(bool commit, char* err, size_t errlen) {
  files.holding = false;
  bool ok = true;
  for (outfile*& f : files.held_files) {
    if (!f) continue;
    outfile& o = *f;
    f = nullptr;
    if (commit) {
      ok = install(o, err, errlen) && ok;
    } else {
      drop_temp(o);  // a recording grown in place keeps what it has
      release(o);
    }
  }
  return ok;
}

void outfile_abandon(outfile& f) {
  if (f.fd < 0 && !f.ready) return;
  if (f.made && f.fd >= 0) {
    outfile_flush(f);
    if (ftruncate(f.fd, off_t(f.whole)) == 0) fsync(f.fd);
  }
  drop_temp(f);
  release(f);
}

void outfile_set_syscalls(const outfile_syscalls* calls) {
  files.sys = calls ? calls : &kernel_calls;
}

void outfile_discard(outfile& f) {
  if (f.fd < 0) return;
  drop_temp(f);
  if (f.made && f.dir_fd >= 0) {
    unlinkat(f.dir_fd, f.target.name, 0);
    fsync(f.dir_fd);
  }
  release(f);
}

void outfile_reset() {
  files = outfile_state{};
}
