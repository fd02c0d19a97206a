// SPDX-License-Identifier: MIT
// What --uinput costs a sample: the shown listener making the sample's events and writing them
// in one write, against a stand-in for /dev/uinput.  /0: the write is a real system call on
// /dev/null (what a write costs, less the input core's own work); /1: the write goes nowhere
// (the listener's own work alone).  The hand moves every sample, so every axis changes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "outputs/input/uinput.h"
#include "outputs/input/uinput_sys.h"
#include "platform/events/shown.h"

namespace {

int null_fd = -1;
int stand_open(const char*, int) {
  if (null_fd < 0) null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return null_fd;
}
int stand_ioctl(int, unsigned long, uintptr_t) {
  return 0;
}
ssize_t to_null(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
ssize_t to_nowhere(int, const void*, size_t n) {
  return ssize_t(n);
}
int stand_close(int) {
  return 0;
}
const uinput_syscalls real_write = {stand_open, stand_ioctl, to_null, stand_close, "/dev/null"};
const uinput_syscalls no_write = {stand_open, stand_ioctl, to_nowhere, stand_close, "/dev/null"};

void BM_UinputSample(benchmark::State& state) {
  uinput_set_syscalls(state.range(0) ? &no_write : &real_write);
  char err[512];
  if (!uinput_open(state.range(1) ? "pointer" : "joystick", err, sizeof err)) {
    state.SkipWithError(err);
    return;
  }
  int i = 0;
  for (auto _ : state) {
    uint8_t b[6] = {uint8_t((i * 7) % 200 - 100),
                    uint8_t((i * 5) % 160 - 80),
                    uint8_t(i % 40 - 20),
                    uint8_t(i),
                    uint8_t(i * 3),
                    uint8_t(i % 8 ? 0xff : 4)};
    sample_shown(b);
    ++i;
  }
  uinput_close();
  uinput_set_syscalls(nullptr);
}
BENCHMARK(BM_UinputSample)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"nowrite", "pointer"});

}  // namespace
