// SPDX-License-Identifier: MIT
// The sample decoder: a wire tap that recognises what the link reads, each byte (a latch pulse
// and eight readings), each sample (the header byte, six bytes, two trailing bytes) and each
// mode command (the latch held high far longer than a byte's latch pulse), and tells every
// listener, without any help from the link itself.  The recorder, the status line and the
// window's title (status.cpp) and the OSC stream listen here; the values the screen shows,
// after the filters, are told by the main loop instead (platform/shown.h).
#pragma once
#include <cstdint>

#include "platform/wire.h"

struct link_sample {
  uint8_t bytes[sample_bytes];  // x, y, z, byte 3, byte 4, the control code, as read
  uint64_t unit;        // when the glove loaded the header byte: the fall of its latch pulse
  uint64_t latch_rise;  // the rise of that latch pulse
};

// Each callback may be null.
struct sample_listener {
  void (*sample)(const link_sample& s);  // the sample's six bytes have been read
  void (*frame_end)(uint64_t unit);      // its last trailing byte was loaded then
  void (*command)(uint64_t unit);        // a mode command began then: the glove is told again
  sample_listener* next;                 // the decoder's; leave it alone
};

void decoder_start();  // attaches the decoder to the wire
void decoder_listen(sample_listener* l);
void decoder_unlisten(sample_listener* l);
uint64_t decoder_samples();  // the samples decoded since start
void decoder_reset();        // for tests: as at load, detached, no listeners
