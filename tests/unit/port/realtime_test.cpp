// SPDX-License-Identifier: MIT
// Real-time scheduling against a stand-in for the kernel: what is asked, in which order, what
// the user is told when it is allowed, refused or not asked for, and the watchdog's way back to
// normal scheduling.  Each case starts as at load, the watchdog's handler taken back after it
// (tests/doubles/rooms.h).
#include "platform/port/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

#include "platform/port/realtime_sys.h"
#include "tests/doubles/rooms.h"

namespace {

// Runs realtime_start against four fake system calls and compares the text they record with what a
// case expects. start() clears the shared k, lets the case put limits and errors in it, installs
// the fakes and makes the call. It then packs the recorded calls, the message line and
// realtime_state() into one string and splits that into a result. The fakes append to k.calls as
// they run, so one comparison covers order, arguments, and missing or extra calls. A case must set
// its limits inside `setup`, since anything put in k earlier is cleared.
struct kernel {
  std::vector<std::string> calls;
  // Holds only the limits a case or fake_setrlimit has set; a resource not in the map reads as
  // unlimited.
  std::map<int, rlimit> limits;
  // An errno value that makes the fake fail, or 0 to let it succeed.
  int scheduler_errno = 0;
  int mlock_errno = 0;
} k;

// An unexpected resource becomes "?" instead of an error, so it shows up as a mismatch in the
// compared call list.
std::string name_of(int resource) {
  switch (resource) {
    case RLIMIT_RTPRIO:
      return "RTPRIO";
    case RLIMIT_RTTIME:
      return "RTTIME";
    case RLIMIT_MEMLOCK:
      return "MEMLOCK";
  }
  return "?";
}
std::string num(rlim_t v) {
  return v == RLIM_INFINITY ? "inf" : std::to_string(v);
}

int fake_getrlimit(int r, rlimit* l) {
  k.calls.push_back("get " + name_of(r));
  auto it = k.limits.find(r);
  *l = it != k.limits.end() ? it->second : rlimit{RLIM_INFINITY, RLIM_INFINITY};
  return 0;
}
int fake_setrlimit(int r, const rlimit* l) {
  k.calls.push_back("set " + name_of(r) + " " + num(l->rlim_cur) + " " + num(l->rlim_max));
  // Stored so that a later get sees the new limit, as it would with the real call.
  k.limits[r] = *l;
  return 0;
}
int fake_setscheduler(int policy, int prio) {
  // The reset flag is masked off only for the FIFO test and is then added as a suffix, so FIFO
  // with the flag reads "FIFO|RESET_ON_FORK".
  std::string p = (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ? "FIFO"
                  : policy == SCHED_OTHER                       ? "OTHER"
                                                                : "?";
  if (policy & SCHED_RESET_ON_FORK) p += "|RESET_ON_FORK";
  k.calls.push_back("sched " + p + " " + std::to_string(prio));
  // The comma sets errno first and then returns -1. SCHED_OTHER succeeds even when an error is
  // set, so dropping back to normal scheduling is not refused.
  if (k.scheduler_errno && policy != SCHED_OTHER) return errno = k.scheduler_errno, -1;
  return 0;
}
int fake_mlockall(int flags) {
  std::string f = "mlockall";
  if (flags & MCL_CURRENT) f += " CURRENT";
  if (flags & MCL_FUTURE) f += " FUTURE";
  if (flags & MCL_ONFAULT) f += " ONFAULT";
  k.calls.push_back(f);
  if (k.mlock_errno) return errno = k.mlock_errno, -1;
  return 0;
}
const realtime_syscalls fake = {fake_getrlimit, fake_setrlimit, fake_setscheduler, fake_mlockall};

struct result {
  std::string calls, line, state;
};

// Starts real-time as the wiring does, with the kernel set up by `setup`; then `after`.
template <typename S, typename A>
result start(bool hardware, uint32_t unit_ns, S setup, A after) {
  // The three answers leave the rooms as one string, joined by newlines; the first two newlines
  // mark where to cut.
  std::string out = in_fresh_rooms([&] {
    k = kernel{};
    setup();
    realtime_set_syscalls(&fake);
    // Not initialised, so realtime_start must end the string itself even when it has nothing to
    // say.
    char line[512];
    realtime_start(hardware, unit_ns, line, sizeof line);
    after();
    std::string calls;
    for (const std::string& c : k.calls) calls += (calls.empty() ? "" : ", ") + c;
    return calls + "\n" + line + "\n" + realtime_state();
  });
  size_t a = out.find('\n'), b = out.find('\n', a + 1);
  // With fewer than two newlines there is nothing to split; the whole text goes into calls, where
  // a failed comparison prints it.
  if (b == std::string::npos) return {out, "", ""};
  return {out.substr(0, a), out.substr(a + 1, b - a - 1), out.substr(b + 1)};
}
template <typename S>
result start(bool hardware, uint32_t unit_ns, S setup) {
  return start(hardware, unit_ns, setup, [] {});
}

// RLIMIT_RTTIME counts microseconds: 100000 is the soft limit of 0.1 s named in the message,
// 1000000 a hard limit of 1 s.
const std::string watchdog_then_fifo = "get RTPRIO, get RTTIME, set RTTIME 100000 1000000, ";

TEST(Realtime, AskedForInOrderWhenAllowed) {
  struct kind {
    const char* name;
    void (*setup)();
    std::string calls, state, said;
  };
  for (const kind& c : std::vector<kind>{
           {"allowed any amount", [] {},
            watchdog_then_fifo +
                "sched FIFO|RESET_ON_FORK 10, get MEMLOCK, mlockall CURRENT FUTURE ONFAULT",
            "real-time",
            "real-time scheduling (SCHED_FIFO, priority 10; given up after 0.1 s "
            "without a sleep), memory locked"},
           {"allowed up to priority 5, memory limited",
            [] {
              // The limit of 5 is below the usual 10, so priority 5 is requested.
              k.limits[RLIMIT_RTPRIO] = {5, 5};
              // 8 MiB, a finite limit: MCL_FUTURE is then left out of the mlockall call, and the
              // message says "as mapped at start".
              k.limits[RLIMIT_MEMLOCK] = {8 << 20, 8 << 20};
            },
            watchdog_then_fifo +
                "sched FIFO|RESET_ON_FORK 5, get MEMLOCK, mlockall CURRENT ONFAULT",
            "real-time",
            "priority 5; given up after 0.1 s without a sleep), memory locked as "
            "mapped at start"},
           {"a tighter watchdog already set",
            [] {
              // Both values are below 100000 and 1000000, so they are set again unchanged, not
              // raised.
              k.limits[RLIMIT_RTTIME] = {50000, 200000};
            },
            "get RTPRIO, get RTTIME, set RTTIME 50000 200000, "
            "sched FIFO|RESET_ON_FORK 10, get MEMLOCK, mlockall CURRENT FUTURE ONFAULT",
            "real-time", "SCHED_FIFO"},
           {"refused: no real-time priority allowed",
            [] {
              // A limit of 0 does not lower the request to 0: priority 10 is still asked for, and
              // the refusal comes from the call.
              k.limits[RLIMIT_RTPRIO] = {0, 0};
              k.scheduler_errno = EPERM;
            },
            watchdog_then_fifo +
                "sched FIFO|RESET_ON_FORK 10, get MEMLOCK, mlockall CURRENT FUTURE ONFAULT",
            "no real-time",
            "no real-time scheduling (not allowed: RLIMIT_RTPRIO is 0; docs/hardware.md tells how "
            "to allow it): a busy machine may stretch transfers; memory locked"},
           {"refused, and no memory locked either",
            [] {
              k.limits[RLIMIT_RTPRIO] = {0, 0};
              // 64 << 10 is 65536 bytes, which the message gives as 64 KiB.
              k.limits[RLIMIT_MEMLOCK] = {64 << 10, 64 << 10};
              k.scheduler_errno = EPERM;
              k.mlock_errno = ENOMEM;
            },
            watchdog_then_fifo +
                "sched FIFO|RESET_ON_FORK 10, get MEMLOCK, mlockall CURRENT ONFAULT",
            "no real-time", "memory not locked (RLIMIT_MEMLOCK is 64 KiB)"},
       }) {
    result r = start(true, 1000, c.setup);
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_EQ(r.line.rfind("glovescope: ", 0), 0u) << c.name;
    // `said` is only a piece of the line, so a case spells out just the words it is about.
    EXPECT_NE(r.line.find(c.said), std::string::npos) << c.name << ": " << r.line;
  }
}

// The two cases differ in what is said: the simulated glove gets no line, while hardware with a
// zero unit gets one that gives the reason. Neither makes a system call.
TEST(Realtime, NotAskedForOnTheSimulatedGloveNorWhenNothingWaits) {
  result sim = start(false, 1000, [] {});
  EXPECT_EQ(sim.calls, "");
  EXPECT_EQ(sim.line, "");
  EXPECT_EQ(sim.state, "");
  result fast = start(true, 0, [] {});
  EXPECT_EQ(fast.calls, "");
  EXPECT_EQ(fast.state, "");
  EXPECT_NE(fast.line.find("no real-time scheduling at --unit-ns 0"), std::string::npos)
      << fast.line;
}

// The watchdog's signal, sent by the kernel after 0.1 s of processor time without a sleep,
// drops the program back to normal scheduling; the run goes on.
TEST(Realtime, TheWatchdogGivesRealTimeUp) {
  // raise returns only after the handler has run, so the handler's call is already in k.calls when
  // start() collects them. Without a handler, SIGXCPU would end the process.
  result r = start(
      true, 1000, [] {}, [] { raise(SIGXCPU); });
  EXPECT_NE(r.calls.find("mlockall CURRENT FUTURE ONFAULT, sched OTHER 0"), std::string::npos)
      << r.calls;
  EXPECT_EQ(r.state, "real-time given up");
}

}  // namespace
