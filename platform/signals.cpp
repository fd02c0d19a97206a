#include "platform/signals.h"

#include <signal.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/port.h"

static volatile sig_atomic_t caught;

static void note(int sig) {
  if (!caught) caught = sig;
}

void signals_start() {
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
  port_write(port_data_reg, 0);  // clock and latch low, as at a normal exit
  exit(128 + sig);               // the exit handlers complete the files and restore the terminal
}
