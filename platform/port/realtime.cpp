// SPDX-License-Identifier: MIT
// Real-time scheduling on a hardware port.  A byte transfer is a few dozen microseconds of port
// accesses and short waits; a program descheduled in the middle of one holds a line for
// milliseconds, and a latch held that long looks to a glove like the start of a mode command.
// The kernel's own pad drivers read with interrupts off; a user process can instead ask to be
// run first (SCHED_FIFO), have its memory locked so that no page fault stalls a transfer, and
// must then guard the machine against itself: a watchdog on the processor time it may take
// without sleeping.
#include "platform/port/realtime.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/port/realtime_sys.h"

namespace {

int real_getrlimit(int resource, rlimit* limit) {
  return ::getrlimit(__rlimit_resource(resource), limit);
}
int real_setrlimit(int resource, const rlimit* limit) {
  return ::setrlimit(__rlimit_resource(resource), limit);
}
int real_setscheduler(int policy, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(0, policy, &p);
}
int real_mlockall(int flags) {
  return ::mlockall(flags);
}

const realtime_syscalls real = {real_getrlimit, real_setrlimit, real_setscheduler, real_mlockall};
const realtime_syscalls* sys = &real;

// Low: ahead of every ordinary program, behind the kernel's interrupt threads (50) and whatever
// an administrator has set up on purpose.
constexpr int priority = 10;
// The longest the program runs without sleeping is a sample read, under 2 ms at the default
// unit; a tenth of a second without a sleep is a fault.  At the soft limit the kernel sends
// SIGXCPU, and the program drops back to normal scheduling; at the hard limit the kernel ends it.
constexpr rlim_t watchdog_us = 100000, watchdog_hard_us = 1000000;

const char* volatile state = "";

void give_up(int) {
  sys->setscheduler(SCHED_OTHER, 0);
  state = "real-time given up";
  static const char msg[] = "\nglovescope: real-time given up: 0.1 s went by without a sleep\n";
  ssize_t ignored = write(2, msg, sizeof msg - 1);
  (void)ignored;
}

// SCHED_FIFO, children and threads (a window's) not included; false with the reason in why.
bool schedule(int& prio, char* why, size_t n) {
  rlimit rt{};
  if (sys->getrlimit(RLIMIT_RTPRIO, &rt) != 0) rt = {0, 0};
  // A limit below our priority still allows that much (CAP_SYS_NICE allows any).
  prio = priority;
  if (rt.rlim_cur != RLIM_INFINITY && rt.rlim_cur >= 1 && rt.rlim_cur < rlim_t(priority))
    prio = int(rt.rlim_cur);
  // The watchdog first, so that there is never a moment of real time without it.
  rlimit dog{};
  if (sys->getrlimit(RLIMIT_RTTIME, &dog) != 0) dog = {RLIM_INFINITY, RLIM_INFINITY};
  dog.rlim_max = std::min(dog.rlim_max, watchdog_hard_us);
  dog.rlim_cur = std::min({dog.rlim_cur, watchdog_us, dog.rlim_max});
  if (sys->setrlimit(RLIMIT_RTTIME, &dog) != 0) {
    snprintf(why, n, "no watchdog: RLIMIT_RTTIME: %s", strerror(errno));
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = give_up;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGXCPU, &sa, nullptr);
  if (sys->setscheduler(SCHED_FIFO | SCHED_RESET_ON_FORK, prio) == 0) return true;
  int e = errno;
  signal(SIGXCPU, SIG_DFL);
  if (e == EPERM && rt.rlim_cur == 0)
    snprintf(why, n, "not allowed: RLIMIT_RTPRIO is 0");
  else if (e == EPERM)
    snprintf(why, n, "not allowed at priority %d", prio);
  else
    snprintf(why, n, "%s", strerror(e));
  return false;
}

// Locked as it is touched, so that nothing is read in from disk in the middle of a transfer.
// Memory mapped later (a window's) is locked too only when the limit allows any amount: with a
// limit, a window's buffers would fail to map once it was reached.
void lock_memory(char* out, size_t n) {
  rlimit ml{};
  if (sys->getrlimit(RLIMIT_MEMLOCK, &ml) != 0) ml = {0, 0};
  bool unlimited = ml.rlim_cur == RLIM_INFINITY;
  int flags = MCL_CURRENT | MCL_ONFAULT | (unlimited ? MCL_FUTURE : 0);
  if (sys->mlockall(flags) == 0) {
    snprintf(out, n, "%s", unlimited ? "memory locked" : "memory locked as mapped at start");
  } else if (errno == ENOMEM || errno == EPERM) {
    snprintf(out, n, "memory not locked (RLIMIT_MEMLOCK is %llu KiB)",
             (unsigned long long)(ml.rlim_cur / 1024));
  } else {
    snprintf(out, n, "memory not locked (%s)", strerror(errno));
  }
}

}  // namespace

void realtime_set_syscalls(const realtime_syscalls* calls) {
  sys = calls ? calls : &real;
}

void realtime_start(bool hardware, uint32_t unit_ns, char* line, size_t n) {
  state = "";
  if (n) line[0] = 0;
  if (!hardware) return;
  if (unit_ns == 0) {
    snprintf(line, n,
             "glovescope: no real-time scheduling at --unit-ns 0: nothing sleeps, so it would "
             "hold a processor");
    return;
  }
  int prio = 0;
  char why[128] = "", memory[96] = "";
  bool on = schedule(prio, why, sizeof why);
  lock_memory(memory, sizeof memory);
  state = on ? "real-time" : "no real-time";
  if (on)
    snprintf(line, n,
             "glovescope: real-time scheduling (SCHED_FIFO, priority %d; given up after 0.1 s "
             "without a sleep), %s",
             prio, memory);
  else
    snprintf(line, n,
             "glovescope: no real-time scheduling (%s; docs/hardware.md tells how to allow it): "
             "a busy machine may stretch transfers; %s",
             why, memory);
}

const char* realtime_state() {
  return state;
}

void realtime_reset() {
  signal(SIGXCPU, SIG_DFL);
  sys = &real;
  state = "";
}
