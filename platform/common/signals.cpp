// SPDX-License-Identifier: MIT
#include "platform/common/signals.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

static constexpr int failed = -1;   // in `ending`: a failure, not a signal
static constexpr int stopped = -2;  // in `ending`: a bound reached, status 0

static volatile sig_atomic_t ending;  // the signal that ends the run, or `failed`
static volatile sig_atomic_t stopping, continued;
static const signal_actions* act;
static char failure[4400];
static char hang_up[512];

static void note(int sig) {
  if (sig == SIGTSTP) {
    stopping = 1;
  } else if (sig == SIGCONT) {
    continued = 1;
  } else if (!ending) {
    ending = sig;
  }
}

static void handle(int sig) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = note;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or sleep returns, so the signal is seen
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && sig != SIGCONT) return;
  sigaction(sig, &sa, nullptr);
}

void signals_start(const signal_actions* actions) {
  act = actions;
  // Every signal whose default action ends the process, except the faults (SIGSEGV and the
  // like, after which nothing can be trusted) and SIGPIPE (a reader that goes is a write error).
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGALRM, SIGUSR1, SIGUSR2,
                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU})
    handle(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig);
  // A file grown past `ulimit -f` is a write error (EFBIG), said and handled like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

bool signal_pending() {
  return ending != 0;
}

void run_fail(const char* line) {
  if (ending) return;
  snprintf(failure, sizeof failure, "%s", line);
  ending = failed;
}

void run_stop() {
  if (!ending) ending = stopped;
}

const char* run_failure() {
  return ending == failed ? failure : nullptr;
}

void run_hang_up(const char* line) {
  if (ending) return;
  snprintf(hang_up, sizeof hang_up, "%s", line);
  ending = SIGHUP;
}

const char* run_hang_up_line() {
  return ending == SIGHUP && hang_up[0] ? hang_up : nullptr;
}

// Stops as the terminal's suspend key asks, with the terminal as the shell expects it.
static void stop_here() {
  stopping = 0;
  if (act && act->on_suspend) act->on_suspend();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stopped here until continued
  handle(SIGTSTP);
  continued = 1;
}

void signal_check() {
  if (stopping) stop_here();
  if (continued) {
    continued = 0;
    if (act && act->on_resume) act->on_resume();
  }
  int sig = ending;
  if (!sig) return;
  if (sig == SIGQUIT) {
    if (act && act->on_quit) act->on_quit();
    signal(SIGQUIT, SIG_DFL);
    raise(SIGQUIT);
  }
  int status = sig == failed ? 2 : sig == stopped ? 0 : 128 + sig;
  if (act && act->on_end_run) act->on_end_run(status);
  exit(status);
}
