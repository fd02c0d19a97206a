// SPDX-License-Identifier: MIT
// --record: the samples as a scenario for the simulated glove.  Replayed, the glove says the
// same samples at the same virtual times, so the program polls, re-sends the mode command and
// draws exactly as it did on the recorded run.
#include "outputs/files/recorder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/events/decoder.h"

const char recording_head[] =
    "# glovescope recording: replay with glovescope --scenario FILE; waits are in delay "
    "units; the key at the end stops the replay\n";

// The scenario player starts a wait when the last byte of the sample before has been loaded (at
// the start: when the port is opened), so that is where each wait is measured from.
void recording_begin(recording_pace& p) {
  p.samples = 0;
  p.quiet_since = clock_units();
}

// A wait is measured to the rise of the header's latch pulse: the player loads at the fall, so a
// wait over by the rise is as good as over, and a sample read straight after the one before
// needs no wait line at all.
size_t recording_sample(recording_pace& p, const link_sample& s, char* out, size_t cap) {
  int n = 0;
  if (s.latch_rise > p.quiet_since)
    n = snprintf(out, cap, "wait %llu\n",
                 static_cast<unsigned long long>(s.latch_rise - p.quiet_since));
  const uint8_t* b = s.bytes;
  n += snprintf(out + n, cap - size_t(n), "sample %d %d %d %u %u %u\n", int8_t(b[0]), int8_t(b[1]),
                int8_t(b[2]), b[3], b[4], b[5]);
  ++p.samples;
  p.quiet_since = s.unit;  // until the trailing bytes have been loaded
  return size_t(n);
}

void recording_frame_end(recording_pace& p, uint64_t unit) {
  p.quiet_since = unit;
}

size_t recording_end(const recording_pace& p, char* out, size_t cap) {
  int n = snprintf(out, cap, "# %llu samples\nkey\n", static_cast<unsigned long long>(p.samples));
  return n < 0 ? 0 : size_t(n);
}

namespace {

// A sample's lines are some forty bytes and come at most one a poll: the queue holds a hundred
// polls and more, and is written at every long wait.
outfile file;
char buf[1 << 13];
recording_pace pace;

// Queued whole, and written at the poll wait that follows (outfile_service): a crash loses at
// most the sample of one poll, and the file ends with a whole line whatever happens next.
void on_sample(const link_sample& s) {
  char line[96];
  outfile_put(file, line, recording_sample(pace, s, line, sizeof line));
}

void on_frame_end(uint64_t unit) {
  recording_frame_end(pace, unit);
}

sample_listener listener = {on_sample, on_frame_end, nullptr, nullptr};

}  // namespace

bool recorder_open(const char* path, char* err, size_t errlen) {
  if (!outfile_create(file, path, "recording", outfile_mode::grow, buf, sizeof buf, err, errlen))
    return false;
  outfile_put(file, recording_head, strlen(recording_head));
  // The header now: a device that takes nothing (a full disk, /dev/full) is found at start.
  if (!outfile_flush(file)) {
    snprintf(err, errlen, "glovescope: cannot create recording %s: %s", file.path,
             strerror(file.error ? file.error : EIO));
    outfile_discard(file);
    return false;
  }
  outfile_mark_whole(file);
  recording_begin(pace);
  decoder_listen(&listener);
  return true;
}

bool recorder_close(bool keep, char* err, size_t errlen) {
  if (!outfile_is_open(file)) return true;
  decoder_unlisten(&listener);
  // A recording grown in place that failed itself keeps its whole samples; one that is fine
  // is completed even when the run failed elsewhere, since it replaces nothing.
  if (file.error || (!keep && !file.made)) {
    outfile_abandon(file);  // its own failure was said when it happened
    return true;
  }
  char line[64];
  outfile_put(file, line, recording_end(pace, line, sizeof line));
  return outfile_finish(file, err, errlen);
}

void recorder_discard() {
  decoder_unlisten(&listener);
  outfile_discard(file);
}

void recorder_reset() {
  recorder_discard();
  file = outfile{};
  pace = recording_pace{};
}
