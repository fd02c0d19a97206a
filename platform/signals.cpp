#include "platform/signals.h"

#include <signal.h>

#include <cstdlib>
#include <initializer_list>

static volatile sig_atomic_t caught;
static void (*on_signal)(int sig);

static void note(int sig) {
  if (!caught) caught = sig;
}

void signals_start(void (*end_run)(int sig)) {
  on_signal = end_run;
  struct sigaction sa {};
  sa.sa_handler = note;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or sleep returns, so the signal is seen
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool signal_pending() {
  return caught != 0;
}

void signal_check() {
  if (!caught) return;
  int sig = caught;
  if (on_signal) on_signal(sig);
  exit(128 + sig);
}
