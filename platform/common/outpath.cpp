// SPDX-License-Identifier: MIT
#include "platform/common/outpath.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// snprintf that says ENAMETOOLONG rather than cut a path short.
__attribute__((format(printf, 3, 4))) bool put(char* out, size_t cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(out, cap, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs without its null, so n equal to cap already
  // means a cut: 10 characters need a cap of 11.
  if (n < 0 || size_t(n) >= cap) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// The directory part of a path, and the rest.
bool split(const char* path, char* dir, const char** base) {
  // "a/b.txt" gives "a" and "b.txt", "b.txt" gives "." and "/b.txt" gives "/"; base points into
  // path, so it lives only as long as path does.
  const char* slash = strrchr(path, '/');
  *base = slash ? slash + 1 : path;
  if (!slash) return put(dir, PATH_MAX, ".");
  if (slash == path) return put(dir, PATH_MAX, "/");
  return put(dir, PATH_MAX, "%.*s", int(slash - path), path);
}

// Sets dir (absolute) and name from a path whose directory exists.
bool place(outpath& t, const char* path) {
  char dir[PATH_MAX];
  const char* base;
  if (!split(path, dir, &base)) return false;
  // A path ending in a slash leaves an empty base, which names a directory just as the dots do.
  if (!*base || !strcmp(base, ".") || !strcmp(base, "..")) {
    errno = EISDIR;
    return false;
  }
  char* real = realpath(dir, nullptr);
  if (!real) return false;
  bool ok = put(t.dir, sizeof t.dir, "%s", real) && put(t.name, sizeof t.name, "%s", base);
  free(real);
  if (!ok) return false;
  struct stat st;
  if (stat(t.dir, &st) != 0) return false;
  t.dir_dev = st.st_dev;
  t.dir_ino = st.st_ino;
  return true;
}

}  // namespace

bool outpath_resolve(const char* path, outpath& t) {
  t = outpath{};
  if (!put(t.given, sizeof t.given, "%s", path)) return false;
  struct stat st;
  if (stat(path, &st) == 0) {
    t.exists = true;
    t.regular = S_ISREG(st.st_mode);
    t.device = S_ISCHR(st.st_mode);
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // Anything else that exists is opened by its given name, so dir and name stay empty here.
    if (!t.regular) return true;
    // Resolving the file itself first makes dir and name those of the link's target, so a rename
    // there leaves the link standing.
    char* real = realpath(path, nullptr);
    if (!real) return false;
    bool ok = place(t, real);
    free(real);
    return ok;
  }
  if (errno != ENOENT) return false;
  // No file yet: a dangling link names where it will be.
  t.regular = true;
  char cur[PATH_MAX];
  if (!put(cur, sizeof cur, "%s", path)) return false;
  for (int hops = 0;; ++hops) {
    struct stat lst;
    if (lstat(cur, &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
    // Forty links are followed and a forty-first is refused, so a ring of links cannot loop for
    // ever.
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    // readlink adds no null, hence the byte kept back for it.
    ssize_t n = readlink(cur, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    char next[PATH_MAX];
    if (link[0] == '/') {
      if (!put(next, sizeof next, "%s", link)) return false;
    } else {
      // A relative link counts from the link's own directory, not the working one: "/a/b" pointing
      // to "../c" becomes "/a/../c", which realpath in place tidies.
      char dir[PATH_MAX];
      const char* base;
      if (!split(cur, dir, &base) || !put(next, sizeof next, "%s/%s", dir, link)) return false;
    }
    memcpy(cur, next, sizeof cur);
  }
  return place(t, cur);
}

bool outpath_same(const outpath& a, const outpath& b) {
  // Device and inode numbers match even when two hard links give one file different names.
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino && !a.device;
  if (!a.exists && !b.exists)
    return a.dir_dev == b.dir_dev && a.dir_ino == b.dir_ino && !strcmp(a.name, b.name);
  return false;
}

bool outpath_is_fd(const outpath& t, int fd) {
  struct stat st;
  if (!t.exists || fstat(fd, &st) != 0) return false;
  return st.st_dev == t.dev && st.st_ino == t.ino && !S_ISCHR(st.st_mode);
}
