// SIGINT, SIGTERM and SIGHUP end the program at once but safely: the handler only notes the
// signal, and the program acts on it at its next wait, where nothing is half-done.  What ending
// means (the lines low, the files complete, exit 128 + the signal's number) is the driver's, which
// hands it in here.
#pragma once

void signals_start(void (*end_run)(int sig));  // end_run does not return
bool signal_pending();
void signal_check();  // ends the run if a signal has arrived
