// SPDX-License-Identifier: MIT
// The kernel calls behind real-time scheduling, gathered so that a test can stand in for the
// kernel: which are asked in which order, and what each refusal leads to, is the whole contract.
#pragma once
#include <sys/resource.h>

struct realtime_syscalls {
  int (*getrlimit)(int resource, rlimit* limit);
  int (*setrlimit)(int resource, const rlimit* limit);
  int (*setscheduler)(int policy, int priority);  // this thread; -1 and errno on failure
  int (*mlockall)(int flags);
};

// nullptr: back to the kernel.
void realtime_set_syscalls(const realtime_syscalls* calls);
// For tests: the kernel's calls, nothing asked, SIGXCPU as at load.
void realtime_reset();
