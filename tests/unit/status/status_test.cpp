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
#include "platform/events/decoder.h"
#include "platform/port.h"
#include "platform/terminal/keyboard.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

// A hardware port with no glove on it: the data line never says a header.
const stand_in_port quiet_port = {
    .name = "quiet", .hardware = true, .after = 0x00, .logged = false};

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
  rooms_reset();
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
      use_fake_clock();
      use_stand_in_port(quiet_port);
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
