// SIGINT, SIGTERM and SIGHUP end the program at once but safely: the handler only notes the
// signal, and the program acts on it at its next wait, where nothing is half-done: the data
// register goes to 0, the files are completed, the terminal is restored, and the exit status is
// 128 + the signal's number.
#pragma once

void signals_start();
bool signal_pending();
void signal_check();  // ends the program if a signal has arrived
