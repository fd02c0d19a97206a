// SPDX-License-Identifier: MIT
#include "tests/doubles/rooms.h"

#include "display/drawp.h"
#include "display/drawthing.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/clock_sys.h"
#include "platform/common/outfile_sys.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port/realtime_sys.h"
#include "platform/screen.h"
#include "platform/shown.h"
#include "platform/steer.h"
#include "platform/tap.h"
#include "platform/taps/decoder.h"
#include "platform/taps/osc.h"
#include "platform/taps/recorder.h"
#include "platform/taps/status.h"
#include "platform/taps/stretch.h"
#include "platform/taps/trace.h"
#include "platform/taps/uinput.h"
#include "platform/taps/vcd.h"
#include "platform/wallclock.h"
#include "sim/scenario.h"

void rooms_reset() {
  // The lists first, emptied without being walked: a test's own taps and listeners may be gone
  // with the case that attached them.
  tap_reset();
  shown_reset();
  decoder_reset();
  status_reset();
  // The outputs: each gives back what it holds.
  osc_reset();
  uinput_reset();
  recorder_reset();
  trace_reset();
  vcd_reset();
  stretch_reset();
  outfile_reset();
  // The port and the time it runs on.
  port_reset();
  clock_reset();
  wallclock_set(nullptr);
  realtime_reset();
  scenario_clear();
  steer_release();
  steer_follow(false);
  // The picture, the text, the keys, and the core's own state.
  graphics_reset();
  screen_reset();
  console_reset();
  keyboard_reset();
  drawp_reset();
  drawthing_reset();
  deglitch_reset();
  dehyst_reset();
}
