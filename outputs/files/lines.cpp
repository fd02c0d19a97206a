// SPDX-License-Identifier: MIT
// A sample is heard inside the byte read that completes it, where nothing may be written: its
// line is queued here and written in the next long wait, which comes within a poll.  The forms
// that carry the shown x and y (json, csv) hold the sample until the main loop shows it, which
// it does before the next wait.
#include "outputs/files/lines.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "outputs/files/recorder.h"
#include "outputs/stream.h"
#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/events/decoder.h"
#include "platform/events/shown.h"

namespace {

lines_form form;
outfile out;
char out_buf[1 << 14];
char queue[1 << 14];  // many times what comes between two long waits
size_t queued;
bool started, ended;
recording_pace pace;  // the scenario form's waits and count
link_sample pending;  // json, csv: the sample heard, not yet shown
bool have_pending;
uint64_t count;

constexpr size_t line_max = 256;  // the longest line of any form, with room to spare

char* room() {
  if (queued + line_max > sizeof queue) lines_flush();  // cannot happen between two long waits
  return queue + queued;
}

void put(int n) {
  if (n > 0) queued += size_t(n) < line_max ? size_t(n) : line_max - 1;
}

// json and csv: the sample and, when it was shown, x and y as the screen shows them.
void put_script_line(const link_sample& s, const uint8_t* shown) {
  const uint8_t* b = s.bytes;
  uint32_t sec, usec;
  stream_time(s.unit, clock_unit_ns(), sec, usec);
  unsigned long long n = ++count;
  char* p = room();
  char xy[32] = "";
  if (form == lines_form::json) {
    if (shown)
      snprintf(xy, sizeof xy, "[%d,%d]", int8_t(shown[0]), int8_t(shown[1]));
    else
      strcpy(xy, "null");
    put(snprintf(p, line_max,
                 "{\"n\":%llu,\"time\":%u.%06u,\"bytes\":[%u,%u,%u,%u,%u,%u],\"x\":%d,\"y\":%d,"
                 "\"z\":%d,\"shown\":%s,\"code\":%u}\n",
                 n, sec, usec, b[0], b[1], b[2], b[3], b[4], b[5], int8_t(b[0]), int8_t(b[1]),
                 int8_t(b[2]), xy, b[5]));
  } else {
    if (shown) snprintf(xy, sizeof xy, "%d,%d", int8_t(shown[0]), int8_t(shown[1]));
    put(snprintf(p, line_max, "%llu,%u.%06u,%d,%d,%d,%u,%u,%u,%s\n", n, sec, usec, int8_t(b[0]),
                 int8_t(b[1]), int8_t(b[2]), b[3], b[4], b[5], shown ? xy : ","));
  }
}

void on_sample(const link_sample& s) {
  const uint8_t* b = s.bytes;
  switch (form) {
    case lines_form::readout:
      put(snprintf(room(), line_max, "%u %u %u %x %x %x\n", b[0], b[1], b[2], b[3], b[4], b[5]));
      break;
    case lines_form::scenario:
      put(int(recording_sample(pace, s, room(), line_max)));
      break;
    case lines_form::json:
    case lines_form::csv:
      if (have_pending) put_script_line(pending, nullptr);  // never shown
      pending = s;
      have_pending = true;
      break;
  }
}

void on_frame_end(uint64_t unit) {
  if (form == lines_form::scenario) recording_frame_end(pace, unit);
}

sample_listener listener = {on_sample, on_frame_end, nullptr, nullptr};

void on_shown(const uint8_t* bytes) {
  if (!have_pending) return;
  have_pending = false;
  put_script_line(pending, bytes);
}

shown_listener shown = {on_shown, nullptr};

void put_text(const char* s) {
  size_t n = strlen(s);
  memcpy(room(), s, n);
  queued += n;
}

}  // namespace

void lines_start(lines_form f) {
  form = f;
  outfile_adopt(out, 1, "readout", out_buf, sizeof out_buf);
  started = true;
  ended = false;
  have_pending = false;
  count = 0;
  if (form == lines_form::scenario) {
    recording_begin(pace);
    put_text(recording_head);
  }
  if (form == lines_form::csv) put_text("n,time,x,y,z,byte3,byte4,code,shown_x,shown_y\n");
  decoder_listen(&listener);
  if (form == lines_form::json || form == lines_form::csv) shown_listen(&shown);
}

void lines_end(bool keep) {
  if (!started || ended) return;
  ended = true;
  decoder_unlisten(&listener);
  shown_unlisten(&shown);
  // The last sample heard, when the run ended before it was shown.
  if (have_pending) put_script_line(pending, nullptr);
  have_pending = false;
  if (form == lines_form::scenario && keep) put(int(recording_end(pace, room(), line_max)));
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
