// SPDX-License-Identifier: MIT
// The server lives in a module of its own (glovescope-serve.so), loaded by --serve only, so that
// a run without it neither maps nor binds libwebsockets and the TLS libraries it brings.  The
// module is looked for beside the program (a build tree), then where the installation puts it
// (GLOVESCOPE_MODULE_DIR, relative to the program's own directory).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "outputs/web/serve.h"
#include "outputs/web/serve_module.h"

namespace {

const serve_entry* entry = nullptr;

// The program's own directory, with its slash; false where /proc cannot say.
bool own_dir(char* out, size_t len) {
  ssize_t n = readlink("/proc/self/exe", out, len - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  char* slash = strrchr(out, '/');
  if (!slash) return false;
  slash[1] = '\0';
  return true;
}

bool load(char* err, size_t errlen) {
  if (entry) return true;
  char dir[PATH_MAX];
  if (!own_dir(dir, sizeof dir)) {
    snprintf(err, errlen, "glovescope: --serve: cannot find the web server: %s", strerror(errno));
    return false;
  }
  char beside[PATH_MAX + 32], installed[PATH_MAX + 64];
  snprintf(beside, sizeof beside, "%sglovescope-serve.so", dir);
  snprintf(installed, sizeof installed, "%s%s/glovescope-serve.so", dir, GLOVESCOPE_MODULE_DIR);
  const char* path = access(beside, F_OK) == 0 ? beside : installed;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);  // kept for the run: never closed
  if (!module) {
    snprintf(err, errlen, "glovescope: --serve: cannot load the web server: %s", dlerror());
    return false;
  }
  entry = static_cast<const serve_entry*>(dlsym(module, GLOVESCOPE_SERVE_ENTRY));
  if (!entry) {
    snprintf(err, errlen, "glovescope: --serve: %s is no web server of this program", path);
    dlclose(module);
    return false;
  }
  return true;
}

}  // namespace

bool serve_allow(const char* const* hosts, int n_hosts, const char* const* origins, int n_origins,
                 char* err, size_t errlen) {
  return load(err, errlen) && entry->allow(hosts, n_hosts, origins, n_origins, err, errlen);
}
bool serve_built() {
  return true;
}

bool serve_open(const char* where, char* err, size_t errlen) {
  return load(err, errlen) && entry->open(where, err, errlen);
}
void serve_idle() {
  if (entry) entry->idle();
}
void serve_close() {
  if (entry) entry->close();
}
