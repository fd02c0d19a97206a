// SPDX-License-Identifier: MIT
// The recorder: the samples the link reads, written as a scenario that replays them at the
// same virtual times.  Each test starts from the link watcher and the recorder as at load
// (tests/doubles/rooms.h).
#include "outputs/files/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/events/decoder.h"
#include "platform/port.h"
#include "platform/port/registry.h"
#include "sim/scenario.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

// A sample as the link reads it, after a poll that found its header: six bytes kept and two
// trailing, 150 units apart.
void read_rest_of_sample() {
  for (int i = 0; i < 8; ++i) {
    if (i) clock_wait(150);
    read_byte_by_hand();
  }
}

std::vector<uint8_t> wire(std::vector<uint8_t> six) {
  six.insert(six.begin(), 0xa0);
  six.push_back(0x00);
  six.push_back(0x3f);
  return six;
}

// Starts the link watcher and the recorder on a scripted port carrying these bytes.
std::string start(const std::vector<uint8_t>& bytes) {
  use_scripted_port();
  script_readings(bits_of(bytes, 0x2f));  // the other status lines set, as they float
  decoder_start();
  std::string path = ::testing::TempDir() + "/gs_rec_" + std::to_string(getpid()) + ".txt";
  char err[256];
  if (!recorder_open(path.c_str(), err, sizeof err)) ADD_FAILURE() << err;
  return path;
}

const char header[] =
    "# glovescope recording: replay with glovescope --scenario FILE; waits are in delay units; "
    "the key at the end stops the replay\n";

TEST(Recorder, WaitsRunFromTheEndOfOneSampleToTheLatchPulseOfTheNext) {
  std::string text = in_fresh_rooms([] {
    std::vector<uint8_t> bytes = {0x12, 0x55};  // a poll that finds no header, then junk
    for (auto s : {wire({1, 2, 3, 4, 5, 6}), wire({7, 8, 9, 10, 11, 12}), wire({0, 0, 0, 0, 0, 0})})
      bytes.insert(bytes.end(), s.begin(), s.end());
    std::string path = start(bytes);
    clock_wait(8000);
    read_byte_by_hand();  // no header: the glove has nothing yet
    clock_wait(8000);
    read_byte_by_hand();
    clock_wait(8000);
    read_byte_by_hand();  // the header, its latch up at 3 × 8006 - 6
    read_rest_of_sample();
    clock_wait(8000);
    read_byte_by_hand();  // the next header, found by the first poll after it
    read_rest_of_sample();
    read_byte_by_hand();  // and one found with no wait at all
    read_rest_of_sample();
    recorder_close();
    std::string text = slurp(path);
    unlink(path.c_str());
    return text;
  });
  EXPECT_EQ(text, std::string(header) + "wait " + std::to_string(3 * 8006 - 6) +
                      "\n"
                      "sample 1 2 3 4 5 6\n"
                      "wait 8000\n"
                      "sample 7 8 9 10 11 12\n"
                      "sample 0 0 0 0 0 0\n"
                      "# 3 samples\n"
                      "key\n");
}

TEST(Recorder, PositionsAreSignedAndTheOtherBytesAreNot) {
  struct row {
    std::vector<uint8_t> six;
    const char* line;
  };
  const row rows[] = {
      {{0x00, 0x7f, 0x80, 0x00, 0xff, 0x3f}, "sample 0 127 -128 0 255 63"},
      {{0xff, 0xfe, 0x01, 0x80, 0x7f, 0xa0}, "sample -1 -2 1 128 127 160"},
  };
  for (const row& r : rows) {
    std::string text = in_fresh_rooms([&] {
      std::string path = start(wire(r.six));
      read_byte_by_hand();
      read_rest_of_sample();
      recorder_close();
      std::string text = slurp(path);
      unlink(path.c_str());
      return text;
    });
    EXPECT_NE(text.find(std::string("\n") + r.line + "\n"), std::string::npos) << text;
  }
}

// Each sample reaches the file as it arrives, before the next is read and with no close.
TEST(Recorder, ACrashLosesNoSampleAlreadyReceived) {
  std::string text = in_fresh_rooms([] {
    std::vector<uint8_t> bytes = wire({1, 1, 1, 1, 1, 1});
    std::vector<uint8_t> second = wire({2, 2, 2, 2, 2, 2});
    bytes.insert(bytes.end(), second.begin(), second.end());
    std::string path = start(bytes);
    clock_set_idle(outfile_service);  // the long waits write what is queued, as the run's do
    std::string seen, before = slurp(path);
    clock_wait(8000);
    for (int i = 0; i < 2; ++i) {
      read_byte_by_hand();
      read_rest_of_sample();
      // Inside the reads nothing was written; the poll wait after the sample writes it.
      if (slurp(path) != before) seen += "[written in a read]";
      clock_wait(8000);
      before = slurp(path);
      seen += "[" + slurp(path).substr(sizeof header - 1) + "]";
    }
    unlink(path.c_str());
    return seen;
  });
  EXPECT_EQ(text,
            "[wait 8000\nsample 1 1 1 1 1 1\n]"
            "[wait 8000\nsample 1 1 1 1 1 1\nwait 8000\nsample 2 2 2 2 2 2\n]");
}

// What the recorder writes, the scenario reader takes back as the same samples and waits.
TEST(Recorder, TheRecordingLoadsAsTheScenarioItStandsFor) {
  std::string text = in_fresh_rooms([] {
    std::vector<uint8_t> bytes = wire({0x9c, 0x64, 0xec, 0, 0xff, 0xff});
    std::vector<uint8_t> second = wire({5, 6, 7, 8, 9, 10});
    bytes.insert(bytes.end(), second.begin(), second.end());
    std::string path = start(bytes);
    clock_wait(500);
    read_byte_by_hand();
    read_rest_of_sample();
    clock_wait(20000);
    read_byte_by_hand();
    read_rest_of_sample();
    recorder_close();
    char err[512] = "";
    if (scenario_load(path.c_str(), err, sizeof err) != 0) return std::string(err);
    unlink(path.c_str());
    std::string out;
    scenario_event e;
    while (scenario_next(e, err, sizeof err) > 0) {
      switch (e.kind) {
        case scenario_kind::sample:
          out += "sample";
          for (uint8_t v : e.v) out += " " + std::to_string(v);
          break;
        case scenario_kind::wait:
          out += "wait " + std::to_string(e.n);
          break;
        case scenario_kind::key:
          out += "key";
          break;
        default:
          out += "other";
      }
      out += "; ";
    }
    return out;
  });
  EXPECT_EQ(text, "wait 500; sample 156 100 236 0 255 255; wait 20000; sample 5 6 7 8 9 10; key; ");
}

TEST(Recorder, AFileThatCannotBeMadeIsOneLineNamingIt) {
  char err[256] = "";
  EXPECT_FALSE(recorder_open("/nonexistent-dir/rec.txt", err, sizeof err));
  std::string line = err;
  EXPECT_NE(line.find("/nonexistent-dir/rec.txt"), std::string::npos) << line;
  EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  recorder_close();  // nothing open: nothing to do
}

}  // namespace
