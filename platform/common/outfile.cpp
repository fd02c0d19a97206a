#include "platform/common/outfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"

bool outfile_create(outfile& f, const char* path, const char* what, char* err, size_t errlen) {
  f = outfile{};
  f.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f.fd < 0) {
    snprintf(err, errlen, "glovescope: cannot create %s %s: %s", what, path, strerror(errno));
    return false;
  }
  f.path = path;
  f.what = what;
  return true;
}

bool outfile_write(outfile& f, const void* data, size_t n) {
  if (f.fd < 0 || f.error) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(f.fd, p, n);
    if (w < 0 && errno == EINTR && !signal_pending()) continue;
    if (w <= 0) {
      f.error = w < 0 ? errno : EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool outfile_finish(outfile& f, char* err, size_t errlen) {
  if (f.fd < 0) return true;
  int e = f.error;
  if (close(f.fd) != 0 && !e) e = errno;
  f.fd = -1;
  if (!e) return true;
  if (err)
    snprintf(err, errlen, "glovescope: cannot write %s %s: %s", f.what, f.path ? f.path : "",
             strerror(e));
  return false;
}

void outfile_discard(outfile& f) {
  if (f.fd < 0) return;
  close(f.fd);
  f.fd = -1;
  if (f.path) unlink(f.path);
}
