// SPDX-License-Identifier: MIT
// The simulated glove on virtual lines instead of a printer port: the glove model of sim/,
// speaking with its own motion or a scenario.  The shortest backend, and the one to copy: it
// fills in the table of platform/port/backend.h, and says whether its glove follows a pointer.
#include "sim/port.h"

#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/events/steer.h"
#include "platform/port/glove_model.h"
#include "sim/motion.h"
#include "sim/scenario.h"

namespace {

// Opening the port is plugging a glove in: it starts fresh, and a loaded scenario starts over.
int sim_open(const char* arg, char* err, size_t errlen) {
  if (arg && *arg) {
    snprintf(err, errlen, "glovescope: --port sim takes no argument (got '%.40s'); use --port sim",
             arg);
    return 2;
  }
  uint64_t now = clock_units();
  glove_reset(scenario_loaded() ? scenario_source(now) : motion_source(now), now);
  steer_follow(!scenario_loaded());  // the own motion gives way to a pointer; a scenario never
  return 0;
}

// Each access is stamped with the program's virtual time, which is all the glove knows of time.
void sim_write(uint8_t value) {
  glove_write(value, clock_units());
}
uint8_t sim_read() {
  return glove_read(clock_units());
}
void sim_close() {
  steer_follow(false);
}
// Between reports the glove has nothing new to say, so the clock need not keep in step.
static_assert(glove_news_on_write == port_news_on_write && glove_news_never == port_news_never);
uint64_t sim_news() {
  return glove_news(clock_units());
}

void sim_scan(void (*found)(const char* port, const char* about)) {
  found("sim", "the simulated glove, always here");
}

}  // namespace

const port_backend port_sim = {
    .name = "sim",
    .forms = "sim",
    .help = "the simulated glove, default",
    .takes_paths = false,
    .hardware = false,
    .open = sim_open,
    .write_data = sim_write,
    .read_status = sim_read,
    .close = sim_close,
    .news = sim_news,
    .scan = sim_scan,
};
