// SPDX-License-Identifier: MIT
#include "tests/doubles/rooms.h"

#include "display/drawp.h"
#include "display/drawthing.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "outputs/files/recorder.h"
#include "outputs/files/trace.h"
#include "outputs/files/vcd.h"
#include "outputs/input/uinput.h"
#include "outputs/osc/osc.h"
#include "platform/clock/clock.h"
#include "platform/clock/sys.h"
#include "platform/common/outfile_sys.h"
#include "platform/common/screen.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/events/shown.h"
#include "platform/events/steer.h"
#include "platform/events/tap.h"
#include "platform/port/backend.h"
#include "platform/port/realtime_sys.h"
#include "platform/port/stretch.h"
#include "platform/status/status.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/backend.h"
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
