// SPDX-License-Identifier: MIT
// A sample is heard inside the byte read that completes it, where nothing may be written: its
// line is queued here and written in the next long wait, which comes within a poll.
#include "platform/taps/lines.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/common/outfile.h"
#include "platform/taps/decoder.h"

namespace {

lines_form form;
outfile out;
char out_buf[1 << 14];
char queue[1 << 14];  // many times what comes between two long waits
size_t queued;
bool started;

void on_sample(const link_sample& s) {
  const uint8_t* b = s.bytes;
  if (queued + 64 > sizeof queue) lines_flush();  // cannot happen between two long waits
  int n = form == lines_form::readout
              ? snprintf(queue + queued, sizeof queue - queued, "%u %u %u %x %x %x\n", b[0], b[1],
                         b[2], b[3], b[4], b[5])
              : snprintf(queue + queued, sizeof queue - queued, "sample %d %d %d %u %u %u\n",
                         int8_t(b[0]), int8_t(b[1]), int8_t(b[2]), b[3], b[4], b[5]);
  if (n > 0) queued += size_t(n);
}

sample_listener listener = {on_sample, nullptr, nullptr, nullptr};

}  // namespace

void lines_start(lines_form f) {
  form = f;
  outfile_adopt(out, 1, "lines", out_buf, sizeof out_buf);
  started = true;
  samples_listen(&listener);
}

void lines_flush() {
  if (!started || !queued) return;
  outfile_put(out, queue, queued);
  queued = 0;
  outfile_flush(out);
}

bool lines_reader_gone() {
  return started && out.error == EPIPE;
}
