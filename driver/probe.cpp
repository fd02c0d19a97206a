// SPDX-License-Identifier: MIT
// The first thing a hardware user wants to know: which ports there are, and whether a glove is
// on one.  Each port backend lists its own devices (the optional scan of platform/port/backend.h),
// so a new backend that has devices to list fills in its scan and appears here.  The glove is asked
// as the run asks it: the mode command, then one polling cycle of the main loop.
#include "driver/probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/loop.h"
#include "glove/glove_sample.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "platform/clock/clock.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/registry.h"
#include "sim/scenario.h"

namespace {

int listed;

void found(const char* port, const char* about) {
  printf("  %-18s %s\n", port, about);
  ++listed;
}

}  // namespace

const port_backend* port_chosen(const options& opt, const char** arg) {
  const port_backend* b = port_choose(opt.port, arg);
  if (!b) {
    char what[512];
    snprintf(what, sizeof what, "%s, not '%s'", port_forms_listed(), opt.port);
    bad_usage("--port is %s", what);
  }
  if (opt.scenario && strcmp(b->name, "sim"))
    bad_usage("--scenario drives the simulated glove; it needs --port sim, not '%s'", opt.port);
  return b;
}

int probe(const options& opt) {
  printf("ports on this machine:\n");
  for (int i = 0; i < port_backends(); ++i) {
    const port_backend* b = port_backend_at(i);
    if (b->scan) b->scan(found);
  }
  fflush(stdout);
  if (!opt.port_given && !opt.scenario) {
    printf("glovescope --probe --port PORT asks one of them whether a glove answers\n");
    return 0;
  }
  char err[512] = "";
  const char* arg = "";
  const port_backend* b = port_chosen(opt, &arg);
  if ((opt.scenario && scenario_load(opt.scenario, err, sizeof err)) ||
      port_open(b, arg, err, sizeof err)) {
    say(err);
    return 2;
  }
  if (b->hardware && opt.unit_ns) clock_calibrate();
  // The run's own start: the mode command, then polls until a report's header comes or the
  // cycle gives up (502 polls, 4 s at the usual unit), as the main loop does.
  Hires();
  bool seen = poll_glove();
  glove_sample gs{};
  if (seen) getglove(&gs);
  port_write(port_data_reg, 0);
  port_close();
  const uint8_t* v = reinterpret_cast<const uint8_t*>(&gs);
  if (seen)
    printf("glovescope: a glove answers on %s: x %d y %d z %d\n", opt.port, int8_t(v[0]),
           int8_t(v[1]), int8_t(v[2]));
  else
    printf(
        "glovescope: no glove answers on %s: the mode command went out, and 502 polls saw no "
        "report\n",
        opt.port);
  return seen ? 0 : 1;
}
