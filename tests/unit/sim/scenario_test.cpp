// SPDX-License-Identifier: MIT
// Scenario files: what they may contain, and how the glove plays them back over the wire.
#include "sim/scenario.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/events/steer.h"
#include "platform/terminal/keyboard.h"
#include "sim/port.h"
#include "tests/unit/sim/sim_host.h"

namespace {

using namespace sim_host;

// Unique to this process: ctest runs the cases side by side, each in a process of its own.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "/gs_" + std::to_string(getpid()) + "_" + name;
}

// The stream is a temporary, flushed and closed at the end of its statement, so the file is
// complete before its path is returned. Binary mode keeps NUL bytes and carriage returns as given.
std::string write_file(const std::string& name, const std::string& text) {
  std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Loads text as a scenario; returns "" or the error line.
std::string load(const std::string& text, const std::string& name = "scen.txt") {
  std::string path = write_file(name, text);
  char err[512] = "";
  int status = scenario_load(path.c_str(), err, sizeof err);
  if (status == 0) return "";
  // A failed load has the status 2; any other nonzero value fails the case here, while the message
  // is still returned.
  EXPECT_EQ(status, 2);
  return err;
}

// Every event of the loaded scenario, read as the player reads them.
std::vector<scenario_event> events() {
  std::vector<scenario_event> all;
  // Rewound before reading and again after it, so the list starts at the first event and a later
  // reader does too. The loop stops at the end (0) and at an error (-1) alike, so a mistake shows
  // only as a shorter list.
  scenario_rewind();
  scenario_event e;
  char err[512];
  while (scenario_next(e, err, sizeof err) > 0) all.push_back(e);
  scenario_rewind();
  return all;
}

// Takes the waiting codes out of the queue, so a second call returns only what has arrived since
// the first.
std::vector<uint8_t> drain_keys() {
  std::vector<uint8_t> codes;
  while (kbhit()) codes.push_back(static_cast<uint8_t>(getch()));
  return codes;
}

// Builds the nine bytes of a report as they come over the wire: the header, the six values, then
// 0x00 and 0x3F. The values 1 to 6 give 0xA0 1 2 3 4 5 6 0x00 0x3F.
std::vector<uint8_t> report(std::vector<uint8_t> six) {
  six.insert(six.begin(), glove_header);
  six.push_back(0x00);
  six.push_back(0x3F);
  return six;
}

// ---- parsing ----

TEST(ScenarioParse, RejectsWhatIsNotAScenarioWithTheLineAndTheReason) {
  struct bad {
    std::string text, want;
  };
  // Each `want` is a part of the message that begins at the colon before the line number. The line
  // number is thereby checked too, and comment lines and blank lines count towards it.
  const bad cases[] = {
      {"bogus 1 2\n", ":1: unknown event 'bogus'"},
      {"Sample 1 2 3 4 5 6\n", ":1: unknown event 'Sample'"},
      {"# a comment\n\nsample 1 2 3\n", ":3: sample needs 6 values, got 3"},
      {"sample 1 2 3 4 5 6 7\n", ":1: sample takes 6 values, got 7"},
      {"sample 300 0 0 0 0 0\n", ":1: x 300 is out of range -128..255"},
      {"sample 0 -129 0 0 0 0\n", ":1: y -129 is out of range -128..255"},
      {"sample 0 0 0x100 0 0 0\n", ":1: z 0x100 is out of range -128..255"},
      {"sample 0 0 0 256 0 0\n", ":1: b3 256 is out of range 0..255"},
      {"sample 0 0 0 0 -1 0\n", ":1: b4 -1 is out of range 0..255"},
      {"sample 0 0 0 0 0 0x1FF\n", ":1: code 0x1FF is out of range 0..255"},
      {"sample 0x 0 0 0 0 0\n", ":1: x '0x' is not a number"},
      {"sample 1 2 3 4 5 6z\n", ":1: code '6z' is not a number"},
      {"sample 0xG 0 0 0 0 0\n", ":1: x '0xG' is not a number"},
      {"sample - 0 0 0 0 0\n", ":1: x '-' is not a number"},
      {"gap\n", ":1: gap needs 1 value, got 0"},
      {"gap 1 2\n", ":1: gap takes 1 value, got 2"},
      {"gap 4294967296\n", ":1: count 4294967296 is out of range 0..4294967295"},
      {"gap 99999999999999999999999999\n", ":1: count 99999999999999999999999999 is out of"},
      {"gap -1\n", ":1: count -1 is out of range"},
      {"gap --1\n", ":1: count '--1' is not a number"},
      {"wait\n", ":1: wait needs 1 value, got 0"},
      {"wait 1.5\n", ":1: units '1.5' is not a number"},
      {"noise\n", ":1: noise needs 1 or 2 values, got 0"},
      {"noise 1 2 3\n", ":1: noise takes 1 or 2 values, got 3"},
      {"noise 5 0x100000000\n", ":1: seed 0x100000000 is out of range"},
      {"unplug now\n", ":1: unplug takes no values, got 1"},
      {"key 256\n", ":1: code 256 is out of range 0..255"},
      {"key 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n", ":1: key takes at most 16 codes, got 17"},
      {"key 0 x\n", ":1: code 'x' is not a number"},
      {"sample 1 2 3 4 5 6\nunplug\nfoo\n", ":3: unknown event 'foo'"},  // still parsed
      {std::string("gap 1\nsample 1\0 2 3 4 5 6\n", 24), ":2: byte 0x00 is not text"},
      {"gap 1 # a \x01 in a comment\n", ":1: byte 0x01 is not text"},
      {"gap 1\x1b\n", ":1: byte 0x1B is not text"},
      {"gap 1\x7f\n", ":1: byte 0x7F is not text"},
      // A word from the file reaches the terminal escaped: no C1 control (raw or in UTF-8), no
      // other byte outside printable ASCII.
      {"\x9b"
       "2J 1\n",
       ":1: unknown event '\\x9B2J'"},
      {"gap \xC2\x9B"
       "1\n",
       ":1: count '\\xC2\\x9B1' is not a number"},
      {"sample 1 2 3 4 5 \xE2\x80\xAE"
       "9\n",
       ":1: code '\\xE2\\x80\\xAE9' is not a number"},
      // No text at all: said for what it is, not as a line too long.
      {std::string(100000, '\0'), ":1: byte 0x00 is not text; not a scenario file?"},
      {"gap 1\n" + std::string(70000, '\xff'), ":2: the line is longer than 65536 bytes"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = temp_path("bad.txt");
    std::string err = load(c.text, "bad.txt");
    // rfind with position 0 matches only at the very start, which makes this a prefix test.
    EXPECT_EQ(err.rfind("glovescope: " + path, 0), 0u) << err << ": the message names the file";
    EXPECT_NE(err.find(c.want), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "one line";
    // Holds for either signedness of char: a byte from 0x80 up is negative when char is signed,
    // and above 0x7E when it is not.
    for (char b : err) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "a raw byte in " << err;
  }
}

// Here the whole message is compared, and it has no line number because no line was read.
TEST(ScenarioParse, SaysWhyAFileCannotBeRead) {
  std::string dir = temp_path("adir");
  mkdir(dir.c_str(), 0755);
  struct unreadable {
    std::string path, want;
  };
  const unreadable cases[] = {
      {temp_path("missing.txt"), ": No such file or directory"},
      {dir, ": Is a directory"},
  };
  std::vector<unreadable> all(std::begin(cases), std::end(cases));
  std::string locked = write_file("locked.txt", "gap 1\n");
  // Without any permission bits, opening the file fails for an ordinary user.
  chmod(locked.c_str(), 0);
  if (geteuid() != 0) all.push_back({locked, ": Permission denied"});  // root reads it anyway
  for (const unreadable& c : all) {
    char err[512] = "";
    EXPECT_EQ(scenario_load(c.path.c_str(), err, sizeof err), 2);
    EXPECT_EQ(std::string(err), "glovescope: --scenario " + c.path + c.want);
  }
  unlink(locked.c_str());
}

// The text repeats a line of 41 bytes up to 8 MiB: 8388608 / 41 gives 204600 whole lines, and as
// many events, since the comment on each line adds none.
TEST(ScenarioParse, ALongRecordingIsReadWholeAndAMistakeAtItsEndIsFound) {
  std::string line = "gap 1 # padding to make a long recording\n";
  std::string text;
  text.reserve(8 << 20);
  while (text.size() + line.size() <= (8u << 20)) text += line;
  ASSERT_EQ(load(text, "long.txt"), "");
  EXPECT_EQ(events().size(), text.size() / line.size());
  int last = int(text.size() / line.size()) + 1;
  EXPECT_NE(load(text + "gap x\n", "long.txt").find(":" + std::to_string(last) + ": count 'x'"),
            std::string::npos)
      << "found before the run, not when the player gets there";
  std::string huge(70000, 'a');
  EXPECT_NE(load("gap 1\n" + huge + "\n").find(":2: the line is longer than"), std::string::npos);
}

// The longest line is 65536 bytes, with or without its newline, wherever it falls in the buffer.
TEST(ScenarioParse, ALineOfExactly65536BytesIsALine) {
  // "gap 1" is 5 bytes and n - 5 blanks follow, so the line is n bytes long without its newline.
  // The blanks are layout and leave a valid event.
  auto padded = [](size_t n) { return "gap 1" + std::string(n - 5, ' '); };
  EXPECT_EQ(load(padded(65536) + "\n"), "");
  EXPECT_EQ(load(padded(65536)), "") << "the last line, without a newline";
  // The six bytes of "gap 2\n" shift the long line, so it starts elsewhere in the buffer. The
  // event after it shows that reading resumes at the right byte.
  EXPECT_EQ(load("gap 2\n" + padded(65536) + "\ngap 3\n"), "");
  EXPECT_EQ(events().size(), 3u);
  // One byte more, and the line is refused with or without a newline.
  EXPECT_NE(load(padded(65537) + "\n").find(":1: the line is longer than 65536 bytes"),
            std::string::npos);
  EXPECT_NE(load(padded(65537)).find(":1: the line is longer than 65536 bytes"), std::string::npos);
}

// Past 2^31 and 2^32 lines the count goes on: a reader that has read that many says so.
TEST(ScenarioParse, LineNumbersGoPastTwoToTheThirtyTwo) {
  static scenario_reader r;
  // The next line is number 2147483648 or 4294967296. A signed 32-bit count would overflow at the
  // first, and an unsigned one would wrap to 0 at the second.
  for (uint64_t before : {(uint64_t{1} << 31) - 1, (uint64_t{1} << 32) - 1}) {
    scenario_reader_text(r, "long.txt", "gap 1\nbogus\n");
    scenario_event e;
    char err[512] = "";
    // Reads "gap 1" first, so that the bad line is the next one when the count is changed.
    ASSERT_EQ(scenario_read_event(r, e, err, sizeof err), 1);
    // `line` holds the number of the last line read, so setting it stands in for reading that many
    // lines. The next line is reported as one more.
    r.line = before;
    EXPECT_EQ(scenario_read_event(r, e, err, sizeof err), -1);
    EXPECT_EQ(std::string(err),
              "glovescope: long.txt:" + std::to_string(before + 1) + ": unknown event 'bogus'");
  }
  scenario_reader_close(r);
}

TEST(ScenarioParse, AByteOrderMarkFirstIsNoPartOfIt) {
  // The mark is three bytes ahead of the first word; if it were not skipped, the word would be an
  // unknown event.
  ASSERT_EQ(load("\xEF\xBB\xBFsample 1 2 3 4 5 6\n"), "");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].kind, scenario_kind::sample);
  EXPECT_NE(load("gap 1\n\xEF\xBB\xBFgap 2\n"), "") << "only at the very start";
}

TEST(ScenarioParse, APipeIsReadAsItPlaysAndAMistakeInItEndsTheRun) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string text = "sample 1 2 3 4 5 6\nbogus\n";
  // These 25 bytes fit in the pipe's buffer, so the write returns although nobody is reading yet.
  ASSERT_EQ(write(p[1], text.data(), text.size()), ssize_t(text.size()));
  // With the only write end closed, the reader meets an end of file after the text instead of
  // waiting for more.
  close(p[1]);
  // Gives the pipe's read end a path, because scenario_load takes a name and not a descriptor.
  std::string path = "/dev/fd/" + std::to_string(p[0]);
  char err[512] = "";
  ASSERT_EQ(scenario_load(path.c_str(), err, sizeof err), 0) << "nothing is read ahead of play";
  scenario_event e;
  // The good event before the mistake is still delivered; the error comes only with the next call,
  // and its line number is counted as in a file.
  EXPECT_EQ(scenario_next(e, err, sizeof err), 1);
  EXPECT_EQ(e.v[0], 1);
  EXPECT_EQ(scenario_next(e, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "glovescope: " + path + ":2: unknown event 'bogus'");
  scenario_clear();
  close(p[0]);
}

TEST(ScenarioParse, NumbersMayBeSignedUnsignedOrHex) {
  struct form {
    const char* text;
    uint8_t byte;
  };
  // A value is kept as its low eight bits, so -128 and 128 both give 0x80, and -1 and 255 both
  // give 0xFF.
  const form signed_or_not[] = {
      {"-128", 0x80}, {"127", 0x7F},  {"128", 0x80},  {"255", 0xFF},   {"-1", 0xFF},
      {"0x7f", 0x7F}, {"0XFF", 0xFF}, {"0xaB", 0xAB}, {"-0x80", 0x80}, {"+12", 12},
      {"0x0", 0},     {"007", 7},     {"0", 0},
  };
  for (const form& f : signed_or_not) {
    SCOPED_TRACE(f.text);
    // The text goes into x and z, two of the values that accept -128..255; the others are kept at
    // 0.
    ASSERT_EQ(load(std::string("sample ") + f.text + " 0 " + f.text + " 0 0 0\n"), "");
    std::vector<scenario_event> e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].v[0], f.byte);
    EXPECT_EQ(e[0].v[2], f.byte);
  }
  // The largest 32-bit values are accepted in decimal and in hex, and the case of the hex digits
  // and of the x does not matter.
  ASSERT_EQ(load("gap 0xFFFFFFFF\nwait 4294967295\nnoise 0x10 0XabCD\nkey 0x3b 255\n"), "");
  std::vector<scenario_event> e = events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].n, 0xFFFFFFFFu);
  EXPECT_EQ(e[1].n, 4294967295u);
  EXPECT_EQ(e[2].n, 16u);
  EXPECT_EQ(e[2].seed, 0xABCDu);
  EXPECT_EQ(e[3].count, 2);
  EXPECT_EQ(e[3].codes[0], 0x3B);
  EXPECT_EQ(e[3].codes[1], 255);
}

TEST(ScenarioParse, BlanksCommentsTabsAndCarriageReturnsAreLayout) {
  // Only four of these lines hold an event. The last has no newline and must still be read.
  ASSERT_EQ(
      load("# header\r\n\n\t sample\t1  2 3 4 5 6 # trailing\r\n   \n#\ngap 3\r\nkey\nnoise 2"),
      "");
  std::vector<scenario_event> e = events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, scenario_kind::sample);
  EXPECT_EQ(e[0].v[5], 6);
  EXPECT_EQ(e[1].kind, scenario_kind::gap);
  EXPECT_EQ(e[2].kind, scenario_kind::key);
  EXPECT_EQ(e[2].codes[0], 13) << "a bare key is Enter";
  // A noise line without a seed gets the default one, so it too plays back the same each time.
  EXPECT_EQ(e[3].seed, scenario_noise_seed);
}

TEST(ScenarioParse, AFailedLoadKeepsTheScenarioBefore) {
  ASSERT_EQ(load("gap 7\n"), "");
  // A file name of its own, so that the bad text does not overwrite the file the first scenario
  // was loaded from.
  EXPECT_NE(load("gap x\n", "other.txt"), "");
  ASSERT_TRUE(scenario_loaded());
  std::vector<scenario_event> e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].n, 7u);
}

// ---- playing back ----

class ScenarioPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a unit of 0 ns the waits cost no real time, while the cases still measure them in clock
    // units.
    clock_set_unit_ns(0);
    steer_release();
    // The key queue outlives a case; codes left in it would appear in the next comparison.
    drain_keys();
  }
  void TearDown() override {
    // The port plays from the scenario, so it is closed before the scenario is cleared.
    port_sim.close();
    scenario_clear();
    steer_release();
    drain_keys();
  }
  // A failed ASSERT returns only from this helper; the test that called it carries on. A case may
  // call play again without closing: opening starts the new scenario from its beginning.
  void play(const std::string& text) {
    ASSERT_EQ(load(text), "");
    char err[256] = "";
    ASSERT_EQ(port_sim.open("", err, sizeof err), 0) << err;
  }
};

const std::string two_samples = "sample 1 2 3 4 5 6\nsample -1 -2 -3 7 8 0x1F\n";
const std::vector<uint8_t> first = report({1, 2, 3, 4, 5, 6});
// The second sample as bytes: -1, -2 and -3 arrive as 0xFF, 0xFE and 0xFD.
const std::vector<uint8_t> second = report({0xFF, 0xFE, 0xFD, 7, 8, 0x1F});

TEST_F(ScenarioPlay, ReportsWaitForTheModeCommandThenFollowBackToBack) {
  play(two_samples + "gap 2\n");
  // The report is ready from the start, yet 500 reads must not show a header before the mode
  // command.
  for (uint8_t b : read_bytes(500)) ASSERT_NE(b, glove_header);
  mode_command();
  EXPECT_EQ(read_bytes(9), first);
  EXPECT_EQ(read_bytes(9), second);
  std::vector<uint8_t> after = read_bytes(200);
  for (uint8_t b : after) ASSERT_NE(b, glove_header) << "after the scenario, only filler";
  EXPECT_TRUE(drain_keys().empty());
}

TEST_F(ScenarioPlay, SteeringIsIgnoredWhileAScenarioPlays) {
  // Set before the port opens, to values unlike the sample's, so a report made from steering would
  // differ from `first`.
  steer_set(50, 50, 50, 2);
  play(two_samples);
  mode_command();
  EXPECT_EQ(read_bytes(9), first);
}

TEST_F(ScenarioPlay, AGapIsThatManyNonHeaderBytesWheneverTheyAreRead) {
  struct gap_case {
    std::string text;
    int non_header;  // expected between the two reports
  };
  // Gaps in a row add up: 1 and 0x10 make 1 + 16 = 17 bytes. A gap of 0 leaves the reports back to
  // back.
  const gap_case cases[] = {
      {"sample 1 2 3 4 5 6\ngap 3\nsample -1 -2 -3 7 8 0x1F\n", 3},
      {"sample 1 2 3 4 5 6\ngap 0\nsample -1 -2 -3 7 8 0x1F\n", 0},
      {"sample 1 2 3 4 5 6\ngap 1\ngap 0x10\nsample -1 -2 -3 7 8 0x1F\n", 17},
  };
  for (const gap_case& c : cases) {
    SCOPED_TRACE(c.text);
    play(c.text);
    mode_command();
    EXPECT_EQ(read_bytes(9), first);
    for (uint8_t b : read_bytes(c.non_header)) EXPECT_NE(b, glove_header);
    EXPECT_EQ(read_bytes(9), second);
  }
  // Before high-resolution mode the gap counts down too: 2 reads and the command's own byte
  // load leave one of the four.
  play("gap 4\nsample 1 2 3 4 5 6\n");
  read_bytes(2);
  mode_command();
  EXPECT_NE(read_byte(), glove_header);
  EXPECT_EQ(read_bytes(9), first);
}

TEST_F(ScenarioPlay, AWaitSendsOnlyFillerForThatLongFromWhenItIsReached) {
  play("sample 1 2 3 4 5 6\nwait 50000\nsample -1 -2 -3 7 8 0x1F\n");
  mode_command();
  ASSERT_EQ(read_bytes(9), first);
  uint64_t reached = clock_units();  // the last bit of the report has just been read
  // Lets 20000 of the 50000 units pass without a read. The wait counts clock units, not bytes, so
  // this time must count too.
  clock_wait(20000);
  uint64_t loaded = 0;
  // Polls about every 1000 units. A hundred rounds cover far more than the 30000 units left, and a
  // report that does not come ends the loop with `loaded` still 0.
  for (int i = 0; i < 100 && !loaded; i++) {
    // Taken before the read begins. The 6 units added are the length of the latch pulse, held the
    // same way in the key case below, after which the byte is loaded.
    uint64_t t = clock_units();
    if (read_byte() == glove_header)
      loaded = t + 6;
    else
      clock_wait(1000);
  }
  ASSERT_NE(loaded, 0u);
  EXPECT_GE(loaded, reached + 50000);
  // The header may be late by one polling step of 1000 units plus the time of a read, hence the
  // margin of 1200.
  EXPECT_LT(loaded, reached + 50000 + 1200);
  // The loop has already taken the header, so eight bytes remain and the header is put back in
  // front for the comparison.
  std::vector<uint8_t> rest = read_bytes(8);
  rest.insert(rest.begin(), glove_header);
  EXPECT_EQ(rest, second);
}

TEST_F(ScenarioPlay, NoiseIsRandomButTheSameForTheSameSeed) {
  auto noise = [&](const std::string& line) {
    play(line + "\nsample 1 2 3 4 5 6\n");
    mode_command();  // its byte load takes the first noise byte
    // Of the 300 noise bytes the mode command took one, so 299 are left. One read more or less
    // would put the report that follows out of step.
    std::vector<uint8_t> bytes = read_bytes(299);
    EXPECT_EQ(read_bytes(9), first) << "the report follows the noise at once";
    return bytes;
  };
  std::vector<uint8_t> a = noise("noise 300 7"), again = noise("noise 300 7");
  EXPECT_EQ(a, again);
  EXPECT_NE(a, noise("noise 300 8"));
  // Leaving the seed out must give the same bytes as writing the default seed.
  EXPECT_EQ(noise("noise 300"), noise("noise 300 " + std::to_string(scenario_noise_seed)));
  // 299 even draws from 256 values would give about 176 different ones, so 120 leaves plenty of
  // room, while a generator stuck on a few values fails.
  EXPECT_GT(std::set<uint8_t>(a.begin(), a.end()).size(), 120u);
}

TEST_F(ScenarioPlay, UnpluggedEveryReadingIsHighButTheScenarioGoesOn) {
  // Each event holds back those after it: the gap has to be read before key 27 is pushed, and key
  // 28 stays behind a sample that cannot be sent while the glove is unplugged.
  play("sample 1 2 3 4 5 6\nunplug\ngap 3\nkey 27\nsample 9 9 9 9 9 9\nkey 28\n");
  mode_command();
  EXPECT_EQ(read_bytes(9), first) << "the report before the unplug arrives whole";
  EXPECT_TRUE(drain_keys().empty());
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(drain_keys().empty()) << "the gap still counts byte reads";
    std::vector<uint8_t> st;
    EXPECT_EQ(read_byte(&st), 0xFF);
    // Each status reading taken during the byte must have the data bit high, not only the byte put
    // together from them.
    for (uint8_t v : st) ASSERT_TRUE(v & glove_status_data);
  }
  EXPECT_EQ(drain_keys(), std::vector<uint8_t>{27}) << "then the key after it is waiting";
  mode_command();
  for (uint8_t b : read_bytes(50)) EXPECT_EQ(b, 0xFF) << "an unplugged glove hears no command";
  EXPECT_TRUE(drain_keys().empty()) << "the report after the unplug waits for a glove";
}

// The cases of a scenario that unplugs and plugs the glove: what the program reads, byte by
// byte, with mode commands (M) where it would send them, and the keys that become waiting.
TEST_F(ScenarioPlay, UnplugAndPlugAsATable) {
  struct plug_case {
    const char* text;
    const char* steps;       // M: a mode command; r: a byte read; k: the keys so far must be there
    std::vector<int> reads;  // -1: any byte but the header
    std::vector<uint8_t> keys;
  };
  // In the third case the plug lies behind a wait of 100000 units that two reads do not outlast,
  // so both give 0xFF and the key is not pushed. In the fourth, the tenth read comes after the
  // whole report and is filler until the second mode command.
  const plug_case cases[] = {
      {"unplug\nkey\n", "k", {}, {13}},
      {"unplug\ngap 2\nkey\n", "rrk", {0xFF, 0xFF}, {13}},
      {"unplug\nwait 100000\nplug\nsample 1 2 3 4 5 6\nkey\n", "Mrr", {0xFF, 0xFF}, {}},
      // Plugged again, the glove answers only after the next mode command.
      {"sample 1 2 3 4 5 6\nunplug\nplug\nsample -1 -2 -3 7 8 0x1F\n",
       "MrrrrrrrrrrMr",
       {0xA0, 1, 2, 3, 4, 5, 6, 0x00, 0x3F, -1, 0xA0},
       {}},
      // Plugging a glove that is plugged in changes nothing.
      {"plug\nsample 1 2 3 4 5 6\n", "Mrrrrrrrrr", {0xA0, 1, 2, 3, 4, 5, 6, 0x00, 0x3F}, {}},
  };
  for (const plug_case& c : cases) {
    SCOPED_TRACE(c.text);
    play(c.text);
    // Kept as int, to compare directly with a table whose -1 is no byte value.
    std::vector<int> got;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'M') mode_command();
      if (*s == 'r') got.push_back(read_byte());
      if (*s == 'k') {
        EXPECT_EQ(drain_keys(), c.keys);
      }
    }
    ASSERT_EQ(got.size(), c.reads.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (c.reads[i] < 0) {
        EXPECT_NE(got[i], glove_header) << "read " << i;
      } else {
        EXPECT_EQ(got[i], c.reads[i]) << "read " << i;
      }
    }
    // A case with a k has already emptied the queue there, so a second check would find nothing;
    // the others are checked once, after their last step.
    if (!strchr(c.steps, 'k')) {
      EXPECT_EQ(drain_keys(), c.keys);
    }
  }
}

TEST_F(ScenarioPlay, AnUnplugFirstMeansAGloveThatNeverAnswers) {
  play("unplug\n");
  for (uint8_t b : read_bytes(20)) EXPECT_EQ(b, 0xFF);
  mode_command();
  for (uint8_t b : read_bytes(20)) EXPECT_EQ(b, 0xFF);
}

TEST_F(ScenarioPlay, AKeyIsWaitingOnceEveryByteBeforeItHasBeenRead) {
  // The keys are placed after different kinds of events: at the very start, after a report, after
  // a gap and after a wait. Each may appear only when what stands before it is finished.
  play("key\nsample 1 2 3 4 5 6\nkey 0 59\ngap 2\nkey 27\nwait 5000\nkey 0x41\n");
  EXPECT_EQ(drain_keys(), std::vector<uint8_t>{13}) << "a first-line key is there at open";
  mode_command();
  read_bytes(8);
  out(1);  // the last byte of the report, read but for its last bit
  // Writes the latch pulse by hand: the latch bit is raised for 6 units with the clock high, then
  // dropped. read_byte would read all eight bits at once and could not stop before the last.
  out(3);
  clock_wait(6);
  out(1);
  for (int bit = 0; bit < 7; bit++) {
    // The data bit is read before the clock pulse that moves on to the next one, so seven rounds
    // leave the eighth bit ready but unread.
    port_sim.read_status();
    out(0);
    out(1);
  }
  EXPECT_TRUE(drain_keys().empty()) << "the report is not all read yet";
  // Reading the eighth bit completes the report, and both codes of "key 0 59" become waiting
  // together, without a further clock pulse.
  port_sim.read_status();
  EXPECT_EQ(drain_keys(), (std::vector<uint8_t>{0, 59}));
  // Finishes the clock pulse of the eighth bit, so that read_byte starts from a finished byte.
  out(0);
  out(1);
  // The first of the two gap bytes; key 27 must wait for the second.
  read_byte();
  EXPECT_TRUE(drain_keys().empty());
  read_byte();
  EXPECT_EQ(drain_keys(), std::vector<uint8_t>{27});
  // 4000 of the 5000 units and one byte read are still short of the end; the 1000 units below
  // carry the time past it.
  clock_wait(4000);
  read_byte();
  EXPECT_TRUE(drain_keys().empty()) << "still inside the wait";
  clock_wait(1000);
  read_byte();
  EXPECT_EQ(drain_keys(), std::vector<uint8_t>{0x41});
  read_bytes(100);
  EXPECT_TRUE(drain_keys().empty()) << "the scenario pushes nothing after its end";
}

TEST_F(ScenarioPlay, AReportCutShortByTheModeCommandIsSentAgain) {
  play(two_samples);
  mode_command();
  // Four bytes of nine, so the report counts as unfinished and the next mode command sends it
  // again from its header.
  std::vector<uint8_t> part = read_bytes(4);
  EXPECT_EQ(part, std::vector<uint8_t>(first.begin(), first.begin() + 4));
  mode_command();  // the program starting over, say after a lost report
  EXPECT_EQ(read_bytes(9), first);
  mode_command();  // a report already read whole is not repeated
  EXPECT_EQ(read_bytes(9), second);
}

TEST_F(ScenarioPlay, OpeningThePortAgainStartsTheScenarioOver) {
  play(two_samples);
  mode_command();
  EXPECT_EQ(read_bytes(9), first);
  char err[256];
  // Opened without closing first. The rewind alone is not enough for a report: high-resolution
  // mode is off again, so a new mode command is needed.
  ASSERT_EQ(port_sim.open("", err, sizeof err), 0);
  EXPECT_FALSE(glove_hires()) << "a freshly plugged glove";
  mode_command();
  EXPECT_EQ(read_bytes(9), first);
}

}  // namespace
