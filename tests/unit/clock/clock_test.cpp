// SPDX-License-Identifier: MIT
// The clock against a stand-in for time itself (platform/common/wallclock.h, platform/clock/sys.h):
// how often virtual time sleeps on the simulated glove and how far it may run ahead, and how a
// hardware wait ends and measures its spin.  Time here is the stand-in's alone, so nothing depends
// on the machine's speed.  Each test starts from every room as at load (tests/doubles/rooms.h).
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glove/hires.h"
#include "glove/link.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/registry.h"
#include "platform/terminal/keyboard.h"
#include "sim/port.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

constexpr uint64_t us = 1000, ms = 1000000;

// Time as the clock sees it (tests/doubles/fake_clock.h): every look but the first after a sleep
// moves it on 100 ns, so that a spin ends.
void use_fake_time() {
  use_fake_clock(fake_clock{.step = 100, .still_after_sleep = true});
}

// ---- the simulated glove ----

// The program's own loop, without the screen: the mode command, then the polls and a sample
// whenever a header comes, and a look at the keyboard after each.
size_t sleeps_in_command;
void run_link(int samples) {
  Hires();
  sleeps_in_command = fake_time.sleeps.size();
  for (int got = 0; got < samples;) {
    fdelay(8000);
    if (!glove_ready()) continue;
    glove_sample s;
    getglove(&s);
    ++got;
    kbhit();
  }
}

void open_sim() {
  char err[256];
  port_open(&port_sim, "", err, sizeof err);
  clock_set_unit_ns(1000);
}

TEST(VirtualTime, SleepsOncePerReportAndStaysInStep) {
  std::string out = in_fresh_rooms([] {
    use_fake_time();
    open_sim();
    uint64_t start = fake_now();
    run_link(120);
    uint64_t wall = fake_now() - start, virt = clock_units() * 1000;
    std::string r;
    // 120 reports, and the mode command's few long waits before them.
    if (fake_time.sleeps.size() > 120 + 8)
      r += "slept " + std::to_string(fake_time.sleeps.size()) + " times; ";
    // Once the glove reports, never further ahead than a report period and a poll wait.
    for (size_t i = sleeps_in_command; i < fake_time.sleeps.size(); ++i) {
      const auto& s = fake_time.sleeps[i];
      if (s.until > s.from + 17 * ms + 8 * ms) r += "a lead of " + std::to_string(s.until - s.from);
    }
    if (virt > wall + 17 * ms || wall > virt + 1 * ms)
      r += "virtual " + std::to_string(virt) + " ns against " + std::to_string(wall) + " ns";
    return r;
  });
  EXPECT_EQ(out, "");
}

// Each sleep ends at the wall time of the virtual time it was asked at: the origin does not move.
TEST(VirtualTime, EverySleepEndsAtTheWallTimeOfItsVirtualTime) {
  std::string out = in_fresh_rooms([] {
    use_fake_time();
    open_sim();
    run_link(30);
    std::string r;
    if (fake_time.sleeps.size() < 2) return std::string("too few sleeps");
    const auto& a = fake_time.sleeps.front();
    for (const auto& s : fake_time.sleeps)
      if (s.until - a.until != (s.units - a.units) * 1000)
        r += "sleep to " + std::to_string(s.until) + " at unit " + std::to_string(s.units) + "; ";
    return r;
  });
  EXPECT_EQ(out, "");
}

// A glove that never answers (no mode command: it stays out of high-resolution mode) has no
// news; virtual time runs ahead, but never by more than a tenth of a second.
TEST(VirtualTime, WithNothingDueItRunsAheadAtMostATenthOfASecond) {
  std::string out = in_fresh_rooms([] {
    use_fake_time();
    open_sim();
    for (int i = 0; i < 250; i++) clock_wait(8000);  // 2 s of polls
    std::string r;
    for (const auto& s : fake_time.sleeps)
      if (s.until > s.from + 100 * ms + 8 * ms)
        r += "lead " + std::to_string(s.until - s.from) + "; ";
    if (fake_time.sleeps.size() < 15 || fake_time.sleeps.size() > 25)
      r += std::to_string(fake_time.sleeps.size()) + " sleeps in 2 s";
    return r;
  });
  EXPECT_EQ(out, "");
}

// A status line or a window asks to be run again at a wall time; a long lead does not sleep
// through it.
std::vector<uint64_t> hook_runs;
void hook_every_30ms() {
  hook_runs.push_back(fake_time.t);
  clock_wake_by(fake_time.t + 30 * ms);
}

TEST(VirtualTime, TheIdleHookRunsWhenItAskedEvenInALongSleep) {
  std::string out = in_fresh_rooms([] {
    use_fake_time();
    open_sim();
    hook_runs.clear();
    clock_set_idle(hook_every_30ms);
    for (int i = 0; i < 125; i++) clock_wait(8000);  // 1 s of polls, nothing due
    std::string r;
    uint64_t last = hook_runs.empty() ? 0 : hook_runs.front();
    for (uint64_t t : hook_runs) {
      if (t > last + 30 * ms + 1 * ms) r += "a gap of " + std::to_string(t - last) + "; ";
      last = t;
    }
    if (fake_time.t - last > 30 * ms + 8 * ms) r += "not run at the end";
    return r;
  });
  EXPECT_EQ(out, "");
}

// A key waiting ends a long sleep at once (here, a silent glove's tenth of a second ahead), but
// not the short one before a report, which keeps the pacing to the end of the run.
TEST(VirtualTime, AKeyWaitingEndsALongSleepNotAShortOne) {
  for (bool glove_answers : {false, true}) {
    std::string out = in_fresh_rooms([&] {
      use_fake_time();
      open_sim();
      if (glove_answers) run_link(5);
      size_t before = fake_time.sleeps.size();
      uint8_t enter = 13;
      key_push(&enter, 1);
      if (glove_answers) {
        for (int i = 0; i < 20; i++) {
          fdelay(8000);
          if (glove_ready()) {
            glove_sample s;
            getglove(&s);
          }
        }
      } else {
        for (int i = 0; i < 100; i++) clock_wait(8000);
      }
      return std::to_string(fake_time.sleeps.size() - before);
    });
    if (glove_answers)
      EXPECT_GE(std::stoi(out), 8) << "sleeps before reports";
    else
      EXPECT_EQ(out, "0") << "sleeps a tenth of a second long";
  }
}

// A port with nothing to say about its news is kept in step at every long wait, as always.
const stand_in_port quiet = {.name = "quiet", .after = 0xff, .logged = false};
const stand_in_port hard = {.name = "hard", .hardware = true, .after = 0xff, .logged = false};

TEST(VirtualTime, APortWithoutNewsIsKeptInStepAtEveryLongWait) {
  std::string out = in_fresh_rooms([] {
    use_fake_time();
    use_stand_in_port(quiet);
    clock_set_unit_ns(1000);
    for (int i = 0; i < 50; i++) clock_wait(8000);
    return std::to_string(fake_time.sleeps.size());
  });
  EXPECT_EQ(out, "50");
}

// A scenario played to its end without a key: nothing but a key can happen.  Every long wait
// then sleeps until one comes, at every unit, waking only when the idle hook asked to run; once
// the key is there, the waits go on without sleeping until the program looks.
uint64_t never_news() {
  return port_news_never;
}

TEST(VirtualTime, OnceOnlyAKeyCanComeItSleepsUntilOneAtEveryUnit) {
  for (uint32_t unit : {0u, 1000u}) {
    for (bool hook : {false, true}) {
      std::string out = in_fresh_rooms([&] {
        use_fake_time();
        use_stand_in_port(stand_in_port{.name = "ended", .after = 0xff, .news = never_news});
        clock_set_unit_ns(unit);
        if (hook) clock_set_idle(hook_every_30ms);
        fake_time.key_at_sleep = 4;
        clock_wait(8000);
        std::string r = std::to_string(fake_time.sleeps.size()) + " sleeps";
        for (size_t i = 0; i < fake_time.sleeps.size(); ++i) {
          uint64_t until = fake_time.sleeps[i].until;
          if (!hook && until != UINT64_MAX) r += "; sleep " + std::to_string(i) + " ends";
          if (hook && i > 0 && until != fake_time.sleeps[i - 1].until + 30 * ms)
            r += "; sleep " + std::to_string(i) + " is not the hook's";
        }
        for (int i = 0; i < 100; i++) clock_wait(8000);
        return r + ", then " + std::to_string(fake_time.sleeps.size() - 4);
      });
      EXPECT_EQ(out, "4 sleeps, then 0") << unit << " ns a unit" << (hook ? ", with a hook" : "");
    }
  }
}

// ---- hardware waits ----

void open_hard(uint64_t late) {
  use_fake_time();
  use_stand_in_port(hard);
  clock_set_unit_ns(1000);
  fake_time.late = late;
  clock_calibrate();
}

// However late or early the sleeps wake, a wait never ends before its length has passed.
TEST(HardwareWaits, NeverEndEarly) {
  struct machine {
    const char* name;
    uint64_t late;
    bool early;
  };
  for (machine m :
       {machine{"punctual", 0, false}, machine{"a little late", 7 * us, false},
        machine{"later than the margin", 400 * us, false}, machine{"woken early", 0, true}}) {
    std::string out = in_fresh_rooms([&] {
      open_hard(5 * us);
      fake_time.late = m.late;
      fake_time.early = m.early;
      std::string r;
      for (uint32_t n : {1u, 6u, 150u, 1090u, 8000u, 30000u}) {
        for (int i = 0; i < 20; i++) {
          uint64_t t0 = fake_time.t;
          clock_wait(n);
          if (fake_time.t - t0 < uint64_t(n) * 1000) {
            r += std::to_string(n) + " units ended early; ";
            break;
          }
        }
      }
      return r;
    });
    EXPECT_EQ(out, "") << m.name;
  }
}

// The spin is three times the 90th percentile of forty short sleeps' late wakes plus 20 us, up to
// 1 ms; a few wild wakes among the forty do not make it.
TEST(HardwareWaits, TheSpinMarginIsMeasuredFromLateWakes) {
  struct machine {
    const char* name;
    std::vector<uint64_t> lates;
    uint64_t margin;
  };
  std::vector<uint64_t> three_wild(40, 5 * us), four_wild(40, 5 * us);
  for (int i = 0; i < 3; i++) three_wild[i * 10] = 2 * ms;
  for (int i = 0; i < 4; i++) four_wild[i * 10] = 200 * us;
  for (const machine& m : {machine{"quiet", std::vector<uint64_t>(40, 0), 20 * us},
                           machine{"30 us late", std::vector<uint64_t>(40, 30 * us), 110 * us},
                           machine{"three wild wakes", three_wild, 35 * us},
                           machine{"four wild wakes", four_wild, 620 * us},
                           machine{"very late", std::vector<uint64_t>(40, 5 * ms), 1 * ms}}) {
    std::string out = in_fresh_rooms([&] {
      use_fake_time();
      use_stand_in_port(hard);
      fake_time.lates = m.lates;
      clock_calibrate();
      return std::to_string(clock_spin_ns());
    });
    EXPECT_EQ(out, std::to_string(m.margin)) << m.name;
  }
}

// When sleeps start to wake past the ends of their waits, the margins are measured again inside
// the next long waits, without making them any shorter; a fixed margin stays as it is.
TEST(HardwareWaits, AMarginThatNoLongerFitsIsMeasuredAgain) {
  enum when { never, before, during };
  struct kind {
    const char* name;
    when fixed;  // a fixed margin of 20 us: never, before the late wakes, or once a
                 // measurement is under way
    const char* margins;
  };
  for (kind c : {kind{"measured", never, "35000 200000"}, kind{"fixed", before, "20000 20000"},
                 kind{"fixed while measuring", during, "35000 20000"}}) {
    std::string out = in_fresh_rooms([&] {
      open_hard(5 * us);
      if (c.fixed == before) clock_fix_spin(20 * us);
      std::string r = std::to_string(clock_spin_ns()) + " ";
      fake_time.late = 60 * us;
      for (int i = 0; i < 600; i++) clock_wait(150);
      clock_wait(8000);
      if (c.fixed == during) clock_fix_spin(20 * us);
      for (int i = 0; i < 5; i++) {
        uint64_t t0 = fake_time.t;
        clock_wait(8000);
        if (fake_time.t - t0 < 8 * ms) r += "a long wait ended early ";
      }
      return r + std::to_string(clock_spin_ns());
    });
    EXPECT_EQ(out, c.margins) << c.name;
  }
}

// ---- a port fed from a device (the bridge) ----

// Samples arrive at wall times of their own; the port has news only while one waits.  Taking
// the input (at the long waits) queues what has arrived by now.
unsigned waiting_samples;
uint64_t fed_news() {
  return waiting_samples ? clock_units() : port_news_on_input;
}
int fed_fd() {
  return 42;
}
void fed_take() {
  while (fake_time.next_arrival < fake_time.arrivals.size() &&
         fake_time.arrivals[fake_time.next_arrival] <= fake_time.t) {
    ++fake_time.next_arrival;
    ++waiting_samples;
  }
}
// Polls as the main loop makes them; a poll takes a waiting sample.  Returns how late each
// sample was taken after it arrived, the longest.
uint64_t poll_fed(uint64_t for_ns) {
  uint64_t end = fake_time.t + for_ns, latest = 0;
  size_t taken = 0;
  while (fake_time.t < end) {
    clock_wait(8000);
    if (waiting_samples) {
      --waiting_samples;
      latest = std::max(latest, fake_time.t - fake_time.arrivals[taken++]);
      clock_wait(150);  // the sample's bytes
    }
  }
  return latest;
}

void open_fed(uint32_t unit_ns, uint64_t period) {
  use_fake_time();
  waiting_samples = 0;
  fake_time.input_fd = 42;
  for (uint64_t t = fake_time.t + 5 * ms; t < fake_time.t + 3000 * ms; t += period)
    fake_time.arrivals.push_back(t);
  use_stand_in_port(stand_in_port{.name = "fed",
                                  .after = 0xff,
                                  .news = fed_news,
                                  .input_fd = fed_fd,
                                  .input_take = fed_take,
                                  .logged = false});
  clock_set_unit_ns(unit_ns);
}

// While nothing waits, virtual time keeps in step with the wall clock within a report period and
// a poll wait (it runs on until 20 ms ahead, then sleeps until in step), every sleep watches the
// input, and a sample that comes ends the sleep: it is taken at once.  So it sleeps about once a
// sample, and the lead never grows.
TEST(FedPort, VirtualTimeKeepsInStepAndASampleEndsTheSleep) {
  std::string out = in_fresh_rooms([] {
    open_fed(1000, 16700 * us);
    uint64_t start = fake_time.t;
    uint64_t latest = poll_fed(2000 * ms);
    std::string r;
    for (const auto& s : fake_time.sleeps)
      if (s.until > s.from + 29 * ms) r += "a lead of " + std::to_string(s.until - s.from) + "; ";
    uint64_t virt = clock_units() * 1000, wall = fake_time.t - start;
    if (virt > wall + 29 * ms || wall > virt + 9 * ms)
      r += "virtual " + std::to_string(virt) + " ns against " + std::to_string(wall) + "; ";
    if (latest > 1 * ms) r += "a sample taken " + std::to_string(latest) + " ns late; ";
    if (fake_time.sleeps.size() > fake_time.next_arrival + 10)
      r += std::to_string(fake_time.sleeps.size()) + " sleeps for " +
           std::to_string(fake_time.next_arrival) + " samples; ";
    if (fake_time.watched * 10 < fake_time.sleeps.size() * 9)
      r += std::to_string(fake_time.watched) + " of " + std::to_string(fake_time.sleeps.size()) +
           " sleeps watched the input";
    return r;
  });
  EXPECT_EQ(out, "");
}

// At --unit-ns 0 virtual time has no wall time to keep to, but the samples do: the clock sleeps
// until one comes (a look at the keyboard now and then), it does not spin.
TEST(FedPort, AsFastAsItGoesStillSleepsUntilTheInputComes) {
  std::string out = in_fresh_rooms([] {
    open_fed(0, 100 * ms);  // ten samples a second
    uint64_t latest = poll_fed(2000 * ms);
    std::string r;
    // Two seconds: a poll for each sample and for each look at the keyboard, 20 ms apart.
    size_t polls = size_t(clock_units() / 8000);
    if (polls > 2000 / 20 + 20 + 10) r += std::to_string(polls) + " polls in 2 s; ";
    for (const auto& s : fake_time.sleeps)
      if (s.until > s.from + 20 * ms) r += "a sleep of " + std::to_string(s.until - s.from) + "; ";
    if (latest > 1 * ms) r += "a sample taken " + std::to_string(latest) + " ns late";
    return r;
  });
  EXPECT_EQ(out, "");
}

}  // namespace
