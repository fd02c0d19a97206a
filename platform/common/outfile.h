// The one way the platform writes a file: the trace, the waveform, the recording and the
// readout all go through here, so that they open, write, fail and finish alike.
//   - create: one line for the user when the file cannot be made;
//   - write: all of it, or a failure kept (the first error) for whoever finishes the file;
//     a write cut by a signal is tried again unless the signal ends the run;
//   - finish: the file complete, or one line saying why not;
//   - discard: what this run made is removed again.
// Descriptors are close-on-exec.  The struct is the caller's (a file-level static).
#pragma once
#include <cstddef>

struct outfile {
  int fd = -1;
  const char* path = nullptr;
  const char* what = nullptr;  // "trace", "recording": how messages name it
  int error = 0;               // the first write error; 0 while all is well
};

bool outfile_create(outfile& f, const char* path, const char* what, char* err, size_t errlen);
bool outfile_write(outfile& f, const void* data, size_t n);
bool outfile_finish(outfile& f, char* err, size_t errlen);  // err may be null
void outfile_discard(outfile& f);
inline bool outfile_is_open(const outfile& f) {
  return f.fd >= 0;
}
