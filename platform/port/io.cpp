// SPDX-License-Identifier: MIT
// The printer port by direct register access: in/out instructions on 0x278 and 0x279 after the
// kernel has opened those two I/O ports to this process.  That needs root or CAP_SYS_RAWIO,
// which is given up as soon as the ports are open: the ports stay open, the privilege does not.
#include "platform/port/io.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port.h"
#include "platform/port/backend.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define GLOVESCOPE_HAVE_IOPERM 1
#endif

namespace {

bool parse_id(const char* s, unsigned long& out) {
  if (!s || !*s) return false;
  char* end;
  errno = 0;
  out = strtoul(s, &end, 10);
  return !*end && !errno && *s != '-' && out < 0xffffffffu;
}

// The program was started through sudo: become the user who ran it, with that user's groups
// and none of root's.
int drop_to_sudo_user(char* err, size_t errlen) {
  unsigned long uid, gid;
  if (!parse_id(getenv("SUDO_UID"), uid) || !parse_id(getenv("SUDO_GID"), gid)) {
    snprintf(err, errlen, "glovescope: SUDO_UID/SUDO_GID do not name a user; not running as root");
    return 2;
  }
  const passwd* pw = getpwuid(uid_t(uid));
  if (!pw || initgroups(pw->pw_name, gid_t(gid)) != 0) {
    if (setgroups(0, nullptr) != 0) {
      snprintf(err, errlen, "glovescope: cannot give up root's groups: %s", strerror(errno));
      return 2;
    }
  }
  if (setgid(gid_t(gid)) != 0 || setuid(uid_t(uid)) != 0) {
    snprintf(err, errlen, "glovescope: cannot give up root: %s", strerror(errno));
    return 2;
  }
  return 0;
}

#ifdef GLOVESCOPE_HAVE_IOPERM
bool has_rawio() {
  __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return geteuid() == 0;
  return data[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32));
}

int open_io(const char* arg, char* err, size_t errlen) {
  if (*arg) {
    snprintf(err, errlen,
             "glovescope: --port io takes no device; it reaches 0x278 and 0x279 "
             "directly");
    return 2;
  }
  if (ioperm(port_data_reg, 2, 1) != 0) {
    int e = errno;
    if (e == EPERM && !has_rawio())
      snprintf(err, errlen,
               "glovescope: --port io needs root or CAP_SYS_RAWIO; or use --port "
               "ppdev:/dev/parportN without root");
    else if (e == EPERM)
      snprintf(err, errlen,
               "glovescope: --port io: the kernel refuses direct port access even with "
               "CAP_SYS_RAWIO (lockdown?); use --port ppdev:/dev/parportN");
    else if (e == ENOSYS)
      snprintf(err, errlen,
               "glovescope: --port io: this kernel offers no direct port access (no ioperm); "
               "use --port ppdev:/dev/parportN");
    else
      snprintf(err, errlen, "glovescope: --port io: %s; use --port ppdev:/dev/parportN",
               strerror(e));
    return 2;
  }
  int rc = port_io_drop_root(err, errlen);
  if (rc) ioperm(port_data_reg, 2, 0);
  return rc;
}

void write_io(uint8_t value) {
  outb(value, port_data_reg);
}
uint8_t read_io() {
  return inb(port_status_reg);
}
void close_io() {
  ioperm(port_data_reg, 2, 0);
}

// Listed only when this process may reach the registers; asking grants access and changes
// nothing on the port, and the access is given back at once.
void scan_io(void (*found)(const char* port, const char* about)) {
  if (ioperm(port_data_reg, 2, 1) != 0) return;
  ioperm(port_data_reg, 2, 0);
  found("io", "direct register access at 0x278/0x279 is allowed");
}
#else
int open_io(const char*, char* err, size_t errlen) {
  snprintf(err, errlen,
           "glovescope: direct port access needs an x86 PC; use --port ppdev:/dev/parport0");
  return 2;
}
void write_io(uint8_t) {}
uint8_t read_io() {
  return 0xff;
}
void close_io() {}
void scan_io(void (*)(const char*, const char*)) {}
#endif

}  // namespace

int port_io_drop_root(char* err, size_t errlen) {
  bool dropped = false;
  // sudo run by root itself names root as the invoking user: there is nobody else to become.
  const char* sudo_uid = getenv("SUDO_UID");
  if (getuid() == 0 && sudo_uid && strcmp(sudo_uid, "0") != 0) {
    if (int rc = drop_to_sudo_user(err, errlen)) return rc;
    dropped = true;
  } else if (geteuid() == 0 && getuid() != 0) {
    // Installed set-user-id root: back to the real user, group first while still allowed.
    if (setgid(getgid()) != 0 || setuid(getuid()) != 0) {
      snprintf(err, errlen, "glovescope: cannot give up root: %s", strerror(errno));
      return 2;
    }
    dropped = true;
  }
  // A drop that can be undone is no drop.
  if (dropped && (setuid(0) == 0 || geteuid() == 0)) {
    snprintf(err, errlen, "glovescope: root could not be given up; not running as root");
    return 2;
  }
  return 0;
}

extern const port_backend port_io = {
    .name = "io",
    .forms = "io",
    .help = "registers 0x278/0x279, needs root or CAP_SYS_RAWIO",
    .takes_paths = false,
    .hardware = true,
    .open = open_io,
    .write_data = write_io,
    .read_status = read_io,
    .close = close_io,
    .scan = scan_io,
};
