// SPDX-License-Identifier: MIT
// The one way the platform writes a file: the trace, the waveform, the recording, the screenshot
// and the readout all go through here, so that they open, write, fail and finish alike.  Two
// promises: an existing file is never destroyed or changed by a run that then fails, and what a
// run reports as written is complete.
//   - A regular file is written to a temporary file beside it (".NAME.XXXXXX", the target's
//     permissions) and renamed over it when complete; links are followed, so the link's target
//     is what is replaced.
//   - A recording that is a new file grows in place under its own name, one whole sample at a
//     time, so that it can be watched and survives a crash; it is locked while it grows.
//   - Pipes, FIFOs, terminals and devices are written in place.
// A write that fails (a full disk, a reader gone) ends the run as a failure at its next wait,
// with one line naming the file; a write that a signal interrupts gives up rather than blocks.
// The struct and its buffer are the caller's (file-level statics).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

enum class outfile_mode : uint8_t {
  replace,  // temporary file, renamed over the target when complete
  grow,     // a new file grows in place; an existing one is replaced as above
};

// Where a path leads, for creating it and for telling two paths apart.
struct outfile_target {
  char path[4096];  // the file itself, through any links
  bool exists;
  bool regular;  // a regular file (or none yet): written through a temporary file
  dev_t dev;
  ino_t ino;
};
bool outfile_resolve(const char* path, outfile_target& t);  // false: cannot be resolved
bool outfile_same(const outfile_target& a, const outfile_target& b);

struct outfile {
  int fd = -1;
  const char* path = nullptr;  // as given, for messages
  const char* what = nullptr;  // "trace", "recording": how messages name it
  outfile_target target{};
  char temp[4096] = "";  // the temporary file, "" when written in place
  bool made = false;     // a new file made in place by this run
  bool stream = false;   // not a regular file: it may stall, and is never replaced
  bool quiet = false;    // its failures are not the run's (the readout)
  int lock_fd = -1;
  int error = 0;         // the first write error
  uint64_t written = 0;  // bytes written
  uint64_t whole = 0;    // of them, up to the last whole record (outfile_mark_whole)
  uint64_t dropped = 0;  // bytes lost to a reader that stalled as the run ended
  char* buf = nullptr;
  size_t cap = 0, used = 0;
  bool discarding = false;  // the last room given was not in buf
};

// Creates the output (its temporary file) now, so that a place that cannot be written is found
// at start.  false: one line in err ("glovescope: cannot create trace t.txt: ...").
bool outfile_create(outfile& f, const char* path, const char* what, outfile_mode mode, char* buf,
                    size_t cap, char* err, size_t errlen);
// An open descriptor written in place (standard output), whose failures are its own.
void outfile_adopt(outfile& f, int fd, const char* what, char* buf, size_t cap);

char* outfile_room(outfile& f, size_t n);   // n bytes (n <= cap, 64 KiB) to write into ...
void outfile_commit(outfile& f, size_t n);  // ... of which n were used
void outfile_put(outfile& f, const void* data, size_t n);
bool outfile_flush(outfile& f);       // what is buffered, to the file; false once it has failed
void outfile_mark_whole(outfile& f);  // what is written so far ends a record
// From a long wait: writes out a buffer that is half full, so that it never fills, and is
// written, in the middle of a transfer on the port.
void outfile_drain(outfile& f);

// From now on writes to a stalled pipe or device give up at this wall-clock time (the exit).
void outfile_deadline(uint64_t wall_ns);

// The run went well: flushed, synced, renamed into place.  false: one line in err.
bool outfile_finish(outfile& f, char* err, size_t errlen);
// The run failed: a temporary file is removed, the target left as it was; a recording grown in
// place keeps its whole samples.
void outfile_abandon(outfile& f);
// The run never started: nothing this run made is left.
void outfile_discard(outfile& f);
inline bool outfile_is_open(const outfile& f) {
  return f.fd >= 0;
}
