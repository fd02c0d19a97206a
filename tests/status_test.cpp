// SPDX-License-Identifier: MIT
// The status line's word on a key that a glove which does not answer keeps waiting: on a
// stand-in hardware port whose glove never answers, on a stand-in wall clock, the main loop's own
// polling cycle runs; a key comes partway through it.  The title says at once that the key was
// seen and in how many seconds it will be taken, and the keyboard check comes then.  Each case
// starts from the rooms it uses as at load.
#include "platform/status/status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/loop.h"
#include "glove/hires.h"
#include "platform/clock/clock.h"
#include "platform/clock/sys.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/terminal/keyboard.h"

namespace {

uint64_t fake_t;
uint64_t fake_now() {
  return fake_t += 10;
}
bool fake_sleep(uint64_t until, int) {
  fake_t = std::max(fake_t, until);
  return true;
}
const wallclock_calls fake_wall = {fake_now};
const clock_syscalls fake_sleeps = {fake_sleep};

int open_q(const char*, char*, size_t) {
  return 0;
}
void write_q(uint8_t) {}
uint8_t read_q() {
  return 0x00;  // nothing attached: the data line never says a header
}
void close_q() {}
const port_backend quiet_port = {
    .name = "quiet",
    .forms = "quiet",
    .help = "a hardware port with no glove on it",
    .takes_paths = false,
    .hardware = true,
    .open = open_q,
    .write_data = write_q,
    .read_status = read_q,
    .close = close_q,
};

std::string title;
void title_sink(const char*, const char* ascii) {
  title = ascii;
}

int idles;
int key_at_idle;   // the long wait in which the key comes
std::string said;  // the first title after it
uint64_t said_unit;
int said_at_idle;
// The rooms a case uses, as at load; the keyboard's queue emptied.
void reset_all() {
  port_close();
  status_reset();
  decoder_reset();
  clock_reset();
  wallclock_set(nullptr);
  while (kbhit()) getch();
  title.clear();
  said.clear();
}

void idle() {
  if (++idles == key_at_idle) {
    const uint8_t q = 'q';
    key_push(&q, 1);
  }
  status_tick();
  if (idles >= key_at_idle && said.empty() && title.find("key:") != std::string::npos) {
    said = title;
    said_unit = clock_units();
    said_at_idle = idles;
  }
}

TEST(Status, AKeyHeldByAQuietGloveIsSaidAtOnceWithWhenItWillBeTaken) {
  // The key at the first poll waits, at poll 250 and at the last poll of the cycle.
  for (int at : {3, 250, 500}) {
    std::string out = [&] {
      reset_all();
      char err[256];
      fake_t = 1000000000;
      wallclock_set(&fake_wall);
      clock_set_syscalls(&fake_sleeps);
      port_open(&quiet_port, "", err, sizeof err);
      clock_set_unit_ns(1000);
      decoder_start();
      status_start("quiet", true, false, title_sink);
      key_at_idle = -1;
      clock_set_idle(idle);
      Hires();
      if (kbhit()) return std::string("a key before one was pressed");
      idles = 0;  // from here, one long wait a poll
      key_at_idle = at;
      if (poll_glove()) return std::string("a header from no glove");
      if (!kbhit()) return std::string("no key at the keyboard check after the cycle");
      if (said.empty()) return "the title never said the key: " + title;
      // Said in the long wait the key came in, and the seconds it gave are the ones it took.
      double took = double(clock_units() - said_unit) * 1000 / 1e9;
      std::string seen = said + "|" + std::to_string(said_at_idle - at) + "|" +
                         std::to_string(int(std::ceil(took)));
      reset_all();
      return seen;
    }();
    SCOPED_TRACE("key at long wait " + std::to_string(at) + ": " + out);
    size_t a = out.find('|'), b = out.find('|', a + 1);
    ASSERT_NE(b, std::string::npos) << out;
    std::string shown = out.substr(0, a), late = out.substr(a + 1, b - a - 1),
                secs = out.substr(b + 1);
    EXPECT_EQ(late, "0") << "said " << late << " long waits after the key came";
    EXPECT_NE(shown.find("quiet - key: ending after the mode command, in " + secs + " s"),
              std::string::npos)
        << shown << " (the key was taken " << secs << " s later, rounded up)";
  }
}

}  // namespace
