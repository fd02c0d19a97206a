// SPDX-License-Identifier: MIT
// The kernel calls the ppdev backend makes, gathered so that a test can stand in for the kernel
// and its device: which calls come in which order is the backend's whole contract with ppdev.
#pragma once
#include <sys/stat.h>

#include <cstddef>

struct ppdev_syscalls {
  // What the path is before it is opened: opening some devices does something (a watchdog is
  // armed by it), so only a ppdev device is opened at all.
  int (*stat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);  // and what was opened, before any ioctl
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
  const char* dev_dir;  // where the parport* devices are listed from when one is missing
  // The kernel's parport tree (parportN/devices/active), or nullptr to take any port as free.
  const char* sysctl_dir;
};

// nullptr: back to the real kernel and /dev.
void ppdev_set_syscalls(const ppdev_syscalls* calls);
