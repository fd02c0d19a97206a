// SPDX-License-Identifier: MIT
// The one way the platform writes a file: the trace, the waveform, the recording, the screenshot
// and the readout all go through here, so that they open, write, fail and finish alike.  Two
// promises: an existing file is never destroyed or changed by a run that then fails, and what a
// run reports as written is complete.
//   - A regular file is written to a temporary file beside it (".NAME.XXXXXX", the target's
//     permissions, owner, group and extended attributes where the process may set them) and
//     renamed over it when complete; links are followed, so the link's target is what is
//     replaced.  Everything happens relative to the directory opened at start, so a directory
//     renamed during the run takes its files with it.
//   - A recording that is a new file grows in place under its own name, one whole sample at a
//     time, so that it can be watched and survives a crash; it is locked before it has its name,
//     and takes it only from no one (on a file system without RENAME_NOREPLACE, by O_EXCL).
//   - Pipes, FIFOs, terminals and devices are written in place.
// Nothing is written inside a byte read: what the taps put is queued, and the files are written
// at the clock's long waits (outfile_service) or as the run ends.  A queue that the run fills
// before its next long wait is a failure of the file, never a write.
// A write that fails (a full disk, a reader gone) ends the run as a failure at its next wait,
// with one line naming the file; a write that a signal interrupts gives up rather than blocks.
// The struct and its buffer are the caller's (file-level statics).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/common/outpath.h"

enum class outfile_mode : uint8_t {
  replace,  // temporary file, renamed over the target when complete
  grow,     // a new file grows in place; an existing one is replaced as above
};

struct outfile {
  int fd = -1;
  int dir_fd = -1;             // the target's directory, for regular files
  const char* path = nullptr;  // as given, for messages (shortened: a path may be of any length)
  const char* what = nullptr;  // "trace", "recording": how messages name it
  outpath target{};
  char temp[NAME_MAX + 1] = "";  // the temporary file in dir_fd, "" when written in place
  bool made = false;             // a new file made in place by this run
  bool stream = false;           // not a regular file: it may stall, and is never replaced
  bool adopted = false;          // written in place on a descriptor given (the readout), whose
                                 // reader going away (EPIPE) is no failure of the run
  bool queued = false;           // written only at long waits and at the end
  bool ready = false;            // flushed and synced, waiting for its rename
  bool overflowed = false;       // the queue filled between two long waits
  int lock_fd = -1;
  int error = 0;         // the first write error
  uint64_t written = 0;  // bytes written
  uint64_t whole = 0;    // of them, up to the last whole record (outfile_mark_whole)
  uint64_t dropped = 0;  // bytes lost to a reader that stalled as the run ended
  char* buf = nullptr;
  size_t cap = 0, used = 0;
  bool discarding = false;  // the last room given was not in buf
};

// Creates the output (its temporary file) now, so that a place that cannot be written or
// replaced is found at start.  false: one line in err ("glovescope: cannot create trace t.txt:
// ...").  cap is sized for the most the run puts between two long waits, many times over.
bool outfile_create(outfile& f, const char* path, const char* what, outfile_mode mode, char* buf,
                    size_t cap, char* err, size_t errlen);
// An open descriptor written in place (standard output): a write that fails ends the run as
// every output's does, but for a reader gone (EPIPE), which the caller looks for in error and
// ends the run as a key would.  The caller flushes it, never inside a byte read.
void outfile_adopt(outfile& f, int fd, const char* what, char* buf, size_t cap);

char* outfile_room(outfile& f, size_t n);   // n bytes (n <= cap, 64 KiB) to write into ...
void outfile_commit(outfile& f, size_t n);  // ... of which n were used
void outfile_put(outfile& f, const void* data, size_t n);
bool outfile_flush(outfile& f);       // what is buffered, to the file; false once it has failed
void outfile_mark_whole(outfile& f);  // what is written so far ends a record

// At a long wait: every output made by outfile_create writes what it has queued (a regular file
// being replaced only once a quarter of its queue is used; it is not read before the end).
void outfile_service();

// From now on writes to a stalled pipe or device give up at this wall-clock time (the exit).
void outfile_deadline(uint64_t wall_ns);

// The run went well: flushed, synced, renamed into place.  false: one line in err.
bool outfile_finish(outfile& f, char* err, size_t errlen);
// All or nothing: between outfile_hold and outfile_release, outfile_finish only flushes and
// syncs; outfile_release(true) then renames every held file into place, and
// outfile_release(false) leaves every target as it was.  false: a rename failed (line in err).
void outfile_hold();
bool outfile_release(bool commit, char* err, size_t errlen);
// The run failed: a temporary file is removed, the target left as it was; a recording grown in
// place keeps its whole samples.
void outfile_abandon(outfile& f);
// The run never started: nothing this run made is left.
void outfile_discard(outfile& f);
inline bool outfile_is_open(const outfile& f) {
  return f.fd >= 0;
}
