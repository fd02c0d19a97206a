// SPDX-License-Identifier: MIT
// The printer port through the kernel's ppdev driver: every register access is one ioctl on
// /dev/parportN, which needs no root and shares the port with the kernel's own drivers.
#include <dirent.h>
#include <fcntl.h>
#include <linux/ioctl.h>  // the request numbers of ppdev.h are built with it
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/ppdev_sys.h"

namespace {

int real_stat(const char* path, struct stat* st) {
  return ::stat(path, st);
}
int real_fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int real_open(const char* path, int flags) {
  return ::open(path, flags);
}
int real_ioctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}
int real_close(int fd) {
  return ::close(fd);
}

const ppdev_syscalls real = {
    real_stat, real_fstat, real_open, real_ioctl, real_close, "/dev", "/proc/sys/dev/parport"};
const ppdev_syscalls* sys = &real;
int fd = -1;

// The parportN names in the device folder, in order.
std::vector<std::string> parport_names() {
  std::vector<std::string> names;
  if (DIR* d = opendir(sys->dev_dir)) {
    while (dirent* e = readdir(d))
      if (!strncmp(e->d_name, "parport", 7) && e->d_name[7]) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The ports that do exist, for the message about one that does not.
std::string existing_ports() {
  std::vector<std::string> names = parport_names();
  std::string list;
  for (const std::string& n : names) {
    if (!list.empty()) list += ' ';
    list += sys->dev_dir;
    list += '/';
    list += n;
  }
  return list;
}

int refuse(const char* dev, int e, char* err, size_t errlen) {
  switch (e) {
    case ENOENT: {
      std::string ports = existing_ports();
      if (ports.empty())
        snprintf(err, errlen,
                 "glovescope: %s: no such device; no parallel ports found; is the parport_pc "
                 "module loaded? (sudo modprobe parport_pc ppdev)",
                 dev);
      else
        snprintf(err, errlen, "glovescope: %s: no such device (ports here: %s)", dev,
                 ports.c_str());
      break;
    }
    case EACCES:
    case EPERM:
      snprintf(err, errlen,
               "glovescope: %s: permission denied; join the lp group (sudo usermod -aG lp "
               "$USER) and log in again",
               dev);
      break;
    case EBUSY:
    case ENXIO:
    case ENODEV:
      // The kernel answers ENXIO both when it has no port behind the device and when a driver
      // already holds the port exclusively.
      snprintf(err, errlen,
               "glovescope: %s: the port cannot be claimed (%s): another driver (lp: sudo "
               "rmmod lp) or another program holds it, or no port is behind this device",
               dev, strerror(e));
      break;
    case EINVAL:
    case ENOTTY:
      snprintf(err, errlen,
               "glovescope: %s: not a ppdev device; give a parallel port, e.g. "
               "--port ppdev:/dev/parport0",
               dev);
      break;
    default:
      snprintf(err, errlen, "glovescope: %s: %s; a parallel port is /dev/parportN", dev,
               strerror(e));
  }
  return 2;
}

// The kernel's ppdev devices: character devices of this major number.
constexpr unsigned ppdev_major = PP_MAJOR;

bool is_ppdev(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == ppdev_major;
}

// The device that has the port behind dev claimed ("ppdev1", "lp0"), or "" when none has or
// the kernel does not say.
std::string claimed_by(const char* dev) {
  struct stat st;
  if (!sys->sysctl_dir || sys->stat(dev, &st) != 0 || !is_ppdev(st)) return "";
  char path[256], name[64] = "";
  snprintf(path, sizeof path, "%s/parport%u/devices/active", sys->sysctl_dir, minor(st.st_rdev));
  if (FILE* f = fopen(path, "r")) {
    if (!fgets(name, sizeof name, f)) name[0] = 0;
    fclose(f);
  }
  name[strcspn(name, "\n")] = 0;
  return strcmp(name, "none") ? name : "";
}

// Opens and claims; on failure returns the errno and leaves nothing open.  Anything but a
// ppdev device is ENOTTY, found before it is opened and checked again once it is (the path may
// have changed in between), so that no other device sees an open or an ioctl from here.
int claim(const char* dev, bool exclusive) {
  struct stat st {};
  if (sys->stat(dev, &st) != 0) return errno;
  if (!is_ppdev(st)) return ENOTTY;
  fd = sys->open(dev, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat opened {};
  if (sys->fstat(fd, &opened) != 0 || !is_ppdev(opened) || opened.st_rdev != st.st_rdev) {
    sys->close(fd);
    fd = -1;
    return ENOTTY;
  }
  if ((exclusive && sys->ioctl(fd, PPEXCL, nullptr) != 0) ||
      sys->ioctl(fd, PPCLAIM, nullptr) != 0) {
    int e = errno;
    sys->close(fd);
    fd = -1;
    return e;
  }
  return 0;
}

int open_ppdev(const char* dev, char* err, size_t errlen) {
  if (!*dev) {
    snprintf(err, errlen, "glovescope: --port ppdev needs a device, e.g. ppdev:/dev/parport0");
    return 2;
  }
  // Exclusive first, so that no printer driver toggles the lines under a byte being read.
  int e = claim(dev, true);
  if (e == EBUSY || e == ENXIO) {
    // A claim that waits for another program's would hold ppdev's one lock over all its
    // devices the whole time, so that program could not even let the port go: refuse instead.
    std::string holder = claimed_by(dev);
    if (!holder.empty()) {
      snprintf(err, errlen,
               "glovescope: %s: the port is in use by %s (another program or driver has it "
               "claimed); end that program and start again",
               dev, holder.c_str());
      return 2;
    }
    e = claim(dev, false);
    if (e == 0)
      fprintf(stderr, "glovescope: %s: another driver (lp?) has the port registered; sharing it\n",
              dev);
  }
  if (e) return refuse(dev, e, err, errlen);
  // Plain output lines: a port left in another mode, or with its data lines turned round by a
  // bidirectional transfer, would not drive the clock and latch at all.
  int mode = IEEE1284_MODE_COMPAT, forward = 0;
  sys->ioctl(fd, PPSETMODE, &mode);
  sys->ioctl(fd, PPDATADIR, &forward);
  return 0;
}

void write_ppdev(uint8_t value) {
  unsigned char v = value;
  sys->ioctl(fd, PPWDATA, &v);
}

// A failed read looks like the data line floating high, as with the glove unplugged.
uint8_t read_ppdev() {
  unsigned char v = 0xff;
  if (sys->ioctl(fd, PPRSTATUS, &v) != 0) return 0xff;
  return v;
}

void close_ppdev() {
  if (fd < 0) return;
  sys->ioctl(fd, PPRELEASE, nullptr);
  sys->close(fd);
  fd = -1;
}

// The programs that have dev open, as "glovescope (pid 812)", from /proc: those of other users
// are seen only by root.
std::string programs_holding(const char* dev) {
  std::string who;
  DIR* proc = opendir("/proc");
  if (!proc) return who;
  while (dirent* p = readdir(proc)) {
    if (p->d_name[0] < '1' || p->d_name[0] > '9' || atoi(p->d_name) == getpid()) continue;
    char fds[64];
    snprintf(fds, sizeof fds, "/proc/%s/fd", p->d_name);
    DIR* d = opendir(fds);
    if (!d) continue;
    bool holds = false;
    while (dirent* f = readdir(d)) {
      char link[128], target[256];
      snprintf(link, sizeof link, "%s/%s", fds, f->d_name);
      ssize_t n = readlink(link, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (!strcmp(target, dev)) holds = true;
    }
    closedir(d);
    if (!holds) continue;
    char path[64], comm[64] = "?";
    snprintf(path, sizeof path, "/proc/%s/comm", p->d_name);
    if (FILE* c = fopen(path, "r")) {
      if (!fgets(comm, sizeof comm, c)) strcpy(comm, "?");
      fclose(c);
    }
    comm[strcspn(comm, "\n")] = 0;
    if (!who.empty()) who += ", ";
    who += std::string(comm) + " (pid " + p->d_name + ")";
  }
  closedir(proc);
  return who;
}

// The ppdev devices in /dev, each with whether it may be had.
void scan_ppdev(void (*found)(const char* port, const char* about)) {
  std::vector<std::string> names = parport_names();
  for (const std::string& n : names) {
    std::string dev = std::string(sys->dev_dir) + "/" + n;
    struct stat st;
    if (sys->stat(dev.c_str(), &st) != 0 || !is_ppdev(st)) continue;
    std::string about = "ppdev";
    std::string kernel = claimed_by(dev.c_str());
    std::string programs = programs_holding(dev.c_str());
    if (access(dev.c_str(), R_OK | W_OK) != 0)
      about += "; permission denied (join the lp group: sudo usermod -aG lp $USER)";
    if (!kernel.empty()) about += "; in use by " + kernel;
    if (!programs.empty()) about += "; open in " + programs;
    if (kernel.empty() && programs.empty()) about += "; free";
    found(dev.c_str(), about.c_str());
  }
}

}  // namespace

void ppdev_set_syscalls(const ppdev_syscalls* calls) {
  sys = calls ? calls : &real;
}

extern const port_backend port_ppdev = {
    .name = "ppdev",
    .forms = "ppdev:/dev/parportN|/dev/parportN",
    .help = "the kernel's ppdev driver",
    .takes_paths = true,
    .hardware = true,
    .open = open_ppdev,
    .write_data = write_ppdev,
    .read_status = read_ppdev,
    .close = close_ppdev,
    .scan = scan_ppdev,
};
