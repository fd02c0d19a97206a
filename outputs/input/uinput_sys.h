// SPDX-License-Identifier: MIT
// The kernel calls behind --uinput, gathered so that a test or a benchmark can stand in for
// /dev/uinput: which ioctls come in which order, and what is written, is the device's whole
// contract with the kernel's input core.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct uinput_syscalls {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, uintptr_t arg);  // a number or a pointer
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*close)(int fd);
  const char* path;  // the device file
};

// nullptr: back to the kernel and /dev/uinput.
void uinput_set_syscalls(const uinput_syscalls* calls);
