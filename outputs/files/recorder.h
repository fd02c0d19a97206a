// SPDX-License-Identifier: MIT
// --record FILE: every sample the link reads, written as scenario lines that replay it.
#pragma once
#include <cstddef>
#include <cstdint>

struct link_sample;

// The recording's lines, which --readout scenario writes too, so that the two always agree: a
// wait before each sample that came after a pause, the sample, and at the end the count and the
// closing key that stops the replay.
struct recording_pace {
  uint64_t quiet_since = 0;  // the glove's end has had nothing new to say since then
  uint64_t samples = 0;
};
extern const char recording_head[];       // the first line, a comment that says what the file is
void recording_begin(recording_pace& p);  // from now (the clock's units)
// A sample's lines into out (96 bytes are always enough); returns their length.
size_t recording_sample(recording_pace& p, const link_sample& s, char* out, size_t n);
void recording_frame_end(recording_pace& p, uint64_t unit);  // its trailing bytes were loaded
size_t recording_end(const recording_pace& p, char* out, size_t n);  // the count and the key

bool recorder_open(const char* path, char* err, size_t errlen);  // false: one line in err
// keep: the run went well.  A new recording keeps what it has either way: a failed run leaves
// its whole samples, without the closing key.  false: one line in err.
bool recorder_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void recorder_discard();  // the run never started
void recorder_reset();    // for tests: discarded, as at load
