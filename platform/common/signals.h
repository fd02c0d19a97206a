// SPDX-License-Identifier: MIT
// Signals, and the other reasons a run ends early.  The handlers only note; the program acts at
// its next wait, where nothing is half-done.  What acting means is the driver's, handed in here:
//   SIGINT, SIGTERM, SIGHUP  end the run: the lines low, the files complete, 128 + the number;
//     and so does every other signal whose default is to end the process (SIGALRM, SIGUSR1,
//     the real-time signals, ...), but the faults;
//   SIGXFSZ                  ignored: a file past its size limit fails its write (EFBIG);
//   a failure (run_fail)     ends it too: its line, the lines low, status 2;
//   a device gone (run_hang_up)  ends it as SIGHUP does, with its line;
//   a bound reached (run_stop, --time) ends it as a signal does, but with status 0;
//   SIGQUIT                  the lines low and the terminal restored, then its default action;
//   SIGTSTP, SIGCONT         the terminal restored before stopping, and put back after.
// A signal that the program inherited as ignored (nohup, a background job) stays ignored.
#pragma once

struct signal_actions {
  void (*on_end_run)(int status);  // does not return
  void (*on_quit)();               // before SIGQUIT's default action
  void (*on_suspend)();            // before stopping
  void (*on_resume)();             // after being continued
};

void signals_start(const signal_actions* actions);
bool signal_pending();  // the run is ending: blocked writes give up
void signal_check();    // acts on what has arrived
// Ends the run at its next wait with status 0, the files complete: a bound of the run's own
// reached, which need not wait for the keyboard check (a glove that does not answer leaves
// seconds between two).
void run_stop();
// Ends the run as a failure at its next wait; the first failure's line is the one printed.
void run_fail(const char* line);
const char* run_failure();  // that line, or null
// Ends the run as a hang-up does (the lines low, the files complete, 128 + SIGHUP) at its next
// wait, even under nohup: a device the run cannot go on without is gone.  Its line is printed
// as the run ends.
void run_hang_up(const char* line);
const char* run_hang_up_line();  // that line, or null
