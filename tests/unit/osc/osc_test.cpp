// SPDX-License-Identifier: MIT
// The OSC stream as a liblo server inside the test receives it: the messages, their arguments
// and times, the link going up and down, TCP framing, what is dropped and counted; and the
// receivers' URLs, good and bad.  Tests that send start from the decoder and the stream as at
// load (tests/doubles/rooms.h).
#include "outputs/osc/osc.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glove/hires.h"
#include "outputs/osc/osc_packet.h"
#include "outputs/osc/osc_url.h"
#include "platform/clock/clock.h"
#include "platform/events/decoder.h"
#include "platform/status/status.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"
#include "tests/loopback.h"

namespace {

// --- what the test's own liblo server receives, one line a message -----------------------

// liblo's arguments lie only 4-byte aligned inside the message: copied out, not read in place.
std::string arg_text(char type, const lo_arg* a) {
  char buf[32];
  int32_t i;
  float f;
  if (type == 'i') {
    memcpy(&i, a, 4);
    snprintf(buf, sizeof buf, "%d", i);
  } else if (type == 'f') {
    memcpy(&f, a, 4);
    snprintf(buf, sizeof buf, "%.6g", double(f));
  } else {
    snprintf(buf, sizeof buf, "<%c>", type);
  }
  return buf;
}

std::atomic<int> messages;

int on_message(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
               void* user) {
  std::string line = std::string(path) + " " + types;
  for (int i = 0; i < argc; ++i) line += " " + arg_text(types[i], argv[i]);
  static_cast<std::string*>(user)->append(line + "\n");
  ++messages;
  return 0;
}

int bundles;
int on_bundle_start(lo_timetag t, void*) {
  // The bundles carry no schedule: a receiver acts on them at once.
  if (t.sec == LO_TT_IMMEDIATE.sec && t.frac == LO_TT_IMMEDIATE.frac) ++bundles;
  return 0;
}
int on_bundle_end(void*) {
  return 0;
}

// A liblo server on a free loopback port; a threaded one reads while the stream sends, as a
// receiving program would, for runs that send more than a socket's buffer holds.
struct receiver {
  lo_server server;
  lo_server_thread thread;
  std::string got;
  std::string url;  // for --send
};

void listen(receiver& r, int proto, const char* prefix = "", bool threaded = false) {
  r.thread = threaded ? lo_server_thread_new_with_proto(nullptr, proto, nullptr) : nullptr;
  r.server = threaded ? lo_server_thread_get_server(r.thread)
                      : lo_server_new_with_proto(nullptr, proto, nullptr);
  lo_server_add_method(r.server, nullptr, nullptr, on_message, &r.got);
  lo_server_add_bundle_handlers(r.server, on_bundle_start, on_bundle_end, nullptr);
  r.url = std::string(proto == LO_TCP ? "osc.tcp" : "osc.udp") +
          "://127.0.0.1:" + std::to_string(lo_server_get_port(r.server)) + prefix;
  if (threaded) lo_server_thread_start(r.thread);
}

// Everything that has arrived, once nothing more has come for a while.
std::string received(receiver& r) {
  if (r.thread) {
    for (int quiet = 0, seen = -1; quiet < 3; ++quiet) {
      if (messages != seen) quiet = 0;
      seen = messages;
      usleep(100000);
    }
    lo_server_thread_free(r.thread);  // stops it first
  } else {
    for (int quiet = 0; quiet < 3;)
      quiet = lo_server_recv_noblock(r.server, 100) > 0 ? 0 : quiet + 1;
    lo_server_free(r.server);
  }
  return r.got;
}

bool open_stream(const std::vector<std::string>& urls, std::string* err = nullptr) {
  std::vector<const char*> p;
  for (const auto& u : urls) p.push_back(u.c_str());
  char e[512] = "";
  bool ok = osc_open(p.data(), int(p.size()), e, sizeof e);
  if (err) *err = e;
  return ok;
}

// --- the glove's side: samples on a scripted port, read as the link reads them ------------

std::vector<uint8_t> wire(std::vector<uint8_t> six) {
  six.insert(six.begin(), 0xa0);
  six.push_back(0x00);
  six.push_back(0x3f);
  return six;
}

// The decoder's own view of each sample and mode command, to hold the stream's times against.
std::vector<uint64_t> sample_units, command_units;
void note_sample(const link_sample& s) {
  sample_units.push_back(s.unit);
}
void note_command(uint64_t unit) {
  command_units.push_back(unit);
}
sample_listener noter = {note_sample, nullptr, note_command, nullptr};

void start_glove(const std::vector<std::vector<uint8_t>>& samples) {
  bundles = 0;
  sample_units.clear();
  command_units.clear();
  std::vector<uint8_t> bytes;
  for (const auto& s : samples) {
    auto w = wire(s);
    bytes.insert(bytes.end(), w.begin(), w.end());
  }
  use_scripted_port();
  script_readings(bits_of(bytes, 0x2f));
  decoder_start();
  decoder_listen(&noter);
}

// A poll wait, the header, six bytes and two trailing ones, as the main loop reads a sample.
void read_sample() {
  clock_wait(8000);
  for (int i = 0; i < 9; ++i) {
    if (i > 1) clock_wait(150);
    read_byte_by_hand();
  }
}

std::string time_of(uint64_t unit) {  // at --unit-ns 0 a unit counts as a microsecond
  return std::to_string(unit / 1000000) + " " + std::to_string(unit % 1000000);
}

TEST(OscStream, EachSampleGoesOutWithItsBytesItsNumberAndItsTime) {
  std::string out = in_fresh_rooms([] {
    receiver r;
    listen(r, LO_UDP, "/left");
    start_glove({{0xfd, 0x7f, 0x80, 0x10, 0xff, 0x04}, {0x00, 0x40, 0xc0, 0x00, 0x01, 0xff}});
    if (!open_stream({r.url})) return std::string("no stream");
    read_sample();
    osc_flush();  // the poll wait after the sample: due, nothing sent yet
    read_sample();
    osc_close();
    std::string got = received(r);
    std::string a = time_of(sample_units.at(0)), b = time_of(sample_units.at(1));
    std::string want = "/left/link iii 1 " + a + "\n" +                               //
                       "/left/sample iiiiiiiii -3 127 -128 16 255 4 1 " + a + "\n" +  //
                       "/left/hand fffiii -0.023622 1 -1 1 " + a + "\n" +             //
                       "/left/sample iiiiiiiii 0 64 -64 0 1 255 2 " + b + "\n" +      //
                       "/left/hand fffiii 0 0.503937 -0.503937 2 " + b + "\n";
    return got == want ? "ok " + std::to_string(bundles) + " bundles" : got + "--- wanted\n" + want;
  });
  EXPECT_EQ(out, "ok 2 bundles");
}

TEST(OscStream, TheLinkGoesUpAtTheFirstSampleAndDownWhenTheModeCommandIsSentAgain) {
  std::string out = in_fresh_rooms([] {
    receiver r;
    listen(r, LO_UDP);
    start_glove({{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}});
    if (!open_stream({r.url})) return std::string("no stream");
    Hires();  // the first command: the glove had not been answering, so nothing to say
    read_sample();
    Hires();  // answering before: it stopped
    Hires();  // still not answering: already said
    read_sample();
    osc_close();
    std::string got = received(r), links;
    for (size_t i = 0; i < got.size();) {
      size_t end = got.find('\n', i);
      std::string line = got.substr(i, end - i);
      if (line.rfind("/glovescope/link", 0) == 0) links += line + "\n";
      i = end + 1;
    }
    std::string want = "/glovescope/link iii 1 " + time_of(sample_units.at(0)) + "\n" +
                       "/glovescope/link iii 0 " + time_of(command_units.at(1)) + "\n" +
                       "/glovescope/link iii 1 " + time_of(sample_units.at(1)) + "\n";
    return links == want ? std::string("ok") : links + "--- wanted\n" + want;
  });
  EXPECT_EQ(out, "ok");
}

// A TCP receiver reads a stream framed by size, as liblo's own servers do.
TEST(OscStream, ATcpReceiverGetsWholeMessagesInOrder) {
  std::string out = in_fresh_rooms([] {
    receiver r;
    listen(r, LO_TCP);
    std::vector<std::vector<uint8_t>> samples;
    for (int i = 0; i < 300; ++i) samples.push_back({uint8_t(i), 0, 0, 0, 0, 0});
    start_glove(samples);
    if (!open_stream({r.url})) return std::string("no stream");
    for (int i = 0; i < 300; ++i) {
      read_sample();
      osc_flush();
    }
    osc_close();
    std::string got = received(r);
    int n = 0;
    bool in_order = true;
    for (size_t i = 0; (i = got.find("/glovescope/sample iiiiiiiii ", i)) != std::string::npos;) {
      i += 29;
      in_order = in_order && atoi(got.c_str() + i) == int8_t(n);
      ++n;
    }
    return std::to_string(n) + (in_order ? " in order" : " out of order") + ", " +
           std::to_string(osc_dropped()) + " dropped";
  });
  EXPECT_EQ(out, "300 in order, 0 dropped");
}

// Several receivers each get everything, under their own prefixes.
TEST(OscStream, EveryReceiverGetsEverySampleUnderItsOwnPrefix) {
  std::string out = in_fresh_rooms([] {
    receiver a, b;
    listen(a, LO_UDP, "/a");
    listen(b, LO_TCP, "/");
    start_glove({{5, 6, 7, 8, 9, 10}});
    if (!open_stream({a.url, b.url})) return std::string("no stream");
    read_sample();
    osc_close();
    return received(a) + received(b);
  });
  EXPECT_EQ(out,
            "/a/link iii 1 0 8006\n/a/sample iiiiiiiii 5 6 7 8 9 10 1 0 8006\n"
            "/a/hand fffiii 0.0393701 0.0472441 0.0551181 1 0 8006\n"
            "/link iii 1 0 8006\n/sample iiiiiiiii 5 6 7 8 9 10 1 0 8006\n"
            "/hand fffiii 0.0393701 0.0472441 0.0551181 1 0 8006\n");
}

// --- what cannot go is counted, and the run goes on -----------------------------------------

// Samples read with no long wait between them find the queue full; each lost one counts, and
// the rest go out at the close.
TEST(OscStream, AQueueThatOverflowsCountsWhatItLost) {
  std::string out = in_fresh_rooms([] {
    receiver r;
    listen(r, LO_TCP, "", true);
    std::vector<std::vector<uint8_t>> samples(1100, {1, 2, 3, 4, 5, 6});
    start_glove(samples);
    if (!open_stream({r.url})) return std::string("no stream");
    for (int i = 0; i < 1100; ++i) read_sample();  // no flush at all
    osc_close();
    std::string got = received(r);
    size_t n = 0;
    for (size_t i = 0; (i = got.find("/sample ", i)) != std::string::npos; ++i) ++n;
    // 1100 samples and the link's rise: 1101 events for a queue of 1024.
    return std::to_string(n) + " arrived, " + std::to_string(osc_dropped()) + " dropped";
  });
  EXPECT_EQ(out, "1023 arrived, 77 dropped");
}

// A Unix receiver that never reads fills up; a UDP port or a Unix path nobody has refuses.  The
// count is of samples (the link's message is none), per receiver, and exact where the machine
// says what it refused.
TEST(OscStream, AReceiverThatNeverReadsOrIsNotThereCostsCountedDrops) {
  enum kind { unix_never_read, unix_nobody, udp_nobody };
  struct row {
    const char* what;
    kind k;
    const char* dropped;  // "some", or the exact count
  };
  const int n = 4000;
  for (row c : {row{"a Unix socket never read", unix_never_read, "some"},
                row{"a Unix path nobody has", unix_nobody, "4000"},
                row{"a UDP port nobody has", udp_nobody, "4000"}}) {
    std::string out = in_fresh_rooms([&] {
      std::string url, name;
      std::string path = ::testing::TempDir() + "/gs_osc_" + std::to_string(getpid());
      unlink(path.c_str());
      if (c.k == unix_never_read) {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      if (c.k == udp_nobody) {
        name = "127.0.0.1:" + std::to_string(free_loopback_port(SOCK_DGRAM));
        url = "osc.udp://" + name;
      } else {
        url = name = "osc.unix://" + path;
      }
      std::vector<std::vector<uint8_t>> samples(n, {1, 2, 3, 4, 5, 6});
      start_glove(samples);
      if (!open_stream({url})) return std::string("no stream");
      for (int i = 0; i < n; ++i) {
        read_sample();
        osc_flush();
      }
      osc_close();
      char line[256];
      status_fields(line, sizeof line, " | ");
      uint64_t d = osc_dropped();
      std::string count =
          std::string(c.dropped) == "some" && d > 0 && d < uint64_t(n) ? "some" : std::to_string(d);
      std::string field = " | OSC: " + name + " dropped " + std::to_string(d);
      return std::string(sample_units.size() == size_t(n) ? "all read" : "not all read") +
             ", dropped " + count +
             (field == line ? ", shown" : std::string(", shown as '") + line + "'");
    });
    EXPECT_EQ(out, std::string("all read, dropped ") + c.dropped + ", shown") << c.what;
  }
}

// Each receiver's count is its own: one that takes everything is not named at all.
TEST(OscStream, TheDropCountNamesTheReceiverThatDropped) {
  std::string out = in_fresh_rooms([] {
    receiver r;
    listen(r, LO_UDP, "");
    std::string absent = "127.0.0.1:" + std::to_string(free_loopback_port(SOCK_DGRAM));
    std::vector<std::vector<uint8_t>> samples(5, {1, 2, 3, 4, 5, 6});
    start_glove(samples);
    if (!open_stream({r.url, "osc.udp://" + absent})) return std::string("no stream");
    for (int i = 0; i < 5; ++i) {
      read_sample();
      osc_flush();
    }
    osc_close();
    lo_server_free(r.server);
    char line[256];
    status_fields(line, sizeof line, ", ");
    return std::string(line) == ", OSC: " + absent + " dropped 5" ? std::string("named")
                                                                  : std::string(line);
  });
  EXPECT_EQ(out, "named");
}

// --- the messages themselves -----------------------------------------------------------------

std::string deserialised(const uint8_t* data, size_t len) {
  int rc = 0;
  lo_message m = lo_message_deserialise(const_cast<uint8_t*>(data), len, &rc);
  if (!m) return "not a message (" + std::to_string(rc) + ")";
  std::string s = lo_message_get_types(m);
  lo_arg** argv = lo_message_get_argv(m);
  for (int i = 0; i < lo_message_get_argc(m); ++i) s += " " + arg_text(s[i], argv[i]);
  lo_message_free(m);
  return s;
}

// The sample's time is its header's delay unit in seconds and microseconds since the start:
// two int32 that keep every microsecond for 68 years, where one float32 would not.
TEST(OscMessages, TheTimeIsTheDelayUnitInSecondsAndMicroseconds) {
  struct row {
    uint64_t unit;
    uint32_t unit_ns;
    const char* time;
  };
  const row rows[] = {
      {0, 1000, "0 0"},
      {1234567, 1000, "1 234567"},
      {1234567, 0, "1 234567"},  // no waiting: a unit still stands for a microsecond
      {3000000000ull, 1000, "3000 0"},
      {10, 250, "0 2"},  // 2.5 µs
      {86400ull * 365 * 50 * 1000000, 1000, "1576800000 0"},
      {7, 1000000000, "7 0"},
  };
  osc_messages m;
  ASSERT_TRUE(osc_messages_make(m, "/g"));
  for (const row& r : rows) {
    uint8_t buf[osc_event_max];
    osc_event e{osc_kind::sample, {1, 2, 3, 4, 5, 6}, 9, r.unit};
    size_t n = osc_event_put(m, e, r.unit_ns, buf);
    ASSERT_LE(n, osc_event_max);
    uint32_t len = uint32_t(buf[0]) << 24 | buf[1] << 16 | buf[2] << 8 | buf[3];
    EXPECT_EQ(deserialised(buf + 4, len), std::string("iiiiiiiii 1 2 3 4 5 6 9 ") + r.time)
        << r.unit << " units of " << r.unit_ns << " ns";
    osc_event link{osc_kind::link, {1}, 0, r.unit};
    n = osc_event_put(m, link, r.unit_ns, buf);
    EXPECT_EQ(deserialised(buf + 4, n - 4), std::string("iii 1 ") + r.time);
  }
}

TEST(OscMessages, TheHandIsEachPositionScaledToMinusOneToOne) {
  struct row {
    uint8_t byte;
    const char* value;
  };
  const row rows[] = {{0, "0"},     {127, "1"},       {0x80, "-1"},  // -128 stops at -1
                      {0x81, "-1"}, {64, "0.503937"}, {0xff, "-0.00787402"}};
  osc_messages m;
  ASSERT_TRUE(osc_messages_make(m, "/glovescope"));
  for (const row& r : rows) {
    uint8_t buf[osc_event_max];
    osc_event e{osc_kind::sample, {r.byte, r.byte, r.byte, 0, 0, 0}, 1, 0};
    size_t n = osc_event_put(m, e, 1000, buf);
    size_t first = 4 + m.sample_len;
    std::string v = r.value;
    EXPECT_EQ(deserialised(buf + first + 4, n - first - 4),
              "fffiii " + v + " " + v + " " + v + " 1 0 0")
        << int(r.byte);
  }
}

// The messages are made by hand: byte for byte what liblo makes of the same path and zero
// arguments, at every length of the path modulo 4 (where the padding differs), up to the
// longest that fits; a prefix too long for the messages is refused.
TEST(OscMessages, TheTemplatesAreWhatLibloMakesOfThem) {
  auto liblo = [](const std::string& path, const char* types) {
    lo_message m = lo_message_new();
    for (const char* t = types; *t; ++t) {
      if (*t == 'i') lo_message_add_int32(m, 0);
      if (*t == 'f') lo_message_add_float(m, 0);
    }
    size_t n = lo_message_length(m, path.c_str());
    std::string out(n, '\0');
    lo_message_serialise(m, path.c_str(), out.data(), &n);
    lo_message_free(m);
    return out;
  };
  auto bytes = [](const uint8_t* p, uint16_t n) { return std::string(p, p + n); };
  const std::string longest = "/" + std::string(62, 'x');  // the longest prefix a URL may give
  for (std::string p : std::vector<std::string>{"", "/a", "/ab", "/abc", "/abcd", "/glovescope",
                                                "/left/hand", longest}) {
    SCOPED_TRACE(p);
    osc_messages m;
    ASSERT_TRUE(osc_messages_make(m, p.c_str()));
    EXPECT_EQ(bytes(m.sample, m.sample_len), liblo(p + "/sample", "iiiiiiiii"));
    EXPECT_EQ(bytes(m.hand, m.hand_len), liblo(p + "/hand", "fffiii"));
    EXPECT_EQ(bytes(m.link, m.link_len), liblo(p + "/link", "iii"));
    lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
    size_t n = 0;
    void* head = lo_bundle_serialise(b, nullptr, &n);
    lo_bundle_free(b);
    ASSERT_EQ(n, osc_bundle_head);
    EXPECT_EQ(bytes(m.head, osc_bundle_head), std::string(static_cast<char*>(head), n));
    free(head);
  }
  osc_messages m;
  EXPECT_FALSE(osc_messages_make(m, ("/" + std::string(72, 'x')).c_str()));  // 132 bytes
  EXPECT_FALSE(osc_messages_make(m, ("/" + std::string(90, 'x')).c_str()));  // and longer
}

// --- the receivers' URLs -----------------------------------------------------------------------

TEST(OscUrl, GoodUrlsNameTheReceiverAndThePrefix) {
  struct row {
    const char* url;
    const char* read;  // protocol host port path prefix
  };
  const row rows[] = {
      {"osc.udp://localhost:9000", "udp localhost 9000 - /glovescope"},
      {"osc.udp://localhost:9000/left", "udp localhost 9000 - /left"},
      {"osc.udp://239.0.0.1:9000/a/b", "udp 239.0.0.1 9000 - /a/b"},
      {"osc.udp://[::1]:9000/x", "udp ::1 9000 - /x"},
      {"osc.tcp://studio.local:57120", "tcp studio.local 57120 - /glovescope"},
      {"osc.udp://localhost:9000/", "udp localhost 9000 - "},  // the root
      {"osc.unix:///tmp/glove", "unix - - /tmp/glove /glovescope"},
  };
  for (const row& r : rows) {
    osc_url u;
    char err[512] = "";
    ASSERT_TRUE(osc_url_parse(r.url, u, err, sizeof err)) << r.url << ": " << err;
    const char* proto = u.proto == osc_proto::udp   ? "udp"
                        : u.proto == osc_proto::tcp ? "tcp"
                                                    : "unix";
    std::string got = std::string(proto) + " " + (*u.host ? u.host : "-") + " " +
                      (*u.port ? u.port : "-") + " " + (*u.path ? u.path : "-") + " " + u.prefix;
    EXPECT_EQ(got, r.read) << r.url;
  }
}

// Each bad URL is one line, naming it and what is wrong, before anything is opened.
TEST(OscUrl, BadUrlsAreOneLineSayingWhatIsWrong) {
  struct row {
    const char* url;
    const char* says;
  };
  const row rows[] = {
      {"http://localhost:9000", "not an OSC URL"},
      {"osc://localhost:9000", "not an OSC URL"},
      {"osc.sctp://localhost:9000", "not an OSC URL"},
      {"osc.udp:localhost:9000", "not an OSC URL"},
      {"localhost:9000", "not an OSC URL"},
      {"osc.udp://localhost", "names no port"},
      {"osc.udp://:9000", "names no host"},
      {"osc.udp://localhost:0", "a number from 1 to 65535, not '0'"},
      {"osc.udp://localhost:65536", "a number from 1 to 65535, not '65536'"},
      {"osc.udp://localhost:http", "a number from 1 to 65535, not 'http'"},
      {"osc.udp://localhost:9000left", "not '9000left'"},
      {"osc.udp://[::1:9000", "is not HOST:PORT"},
      {"osc.udp://[::1]9000", "is not HOST:PORT"},
      {"osc.udp://localhost:9000/a b", "the prefix '/a b' is not an OSC address"},
      {"osc.udp://localhost:9000//a", "the prefix '//a' is not an OSC address"},
      {"osc.udp://localhost:9000/a/", "the prefix '/a/' is not an OSC address"},
      {"osc.udp://localhost:9000/*", "is not an OSC address"},
      {"osc.unix://tmp/glove", "needs the socket's whole path"},
  };
  for (const row& r : rows) {
    osc_url u;
    char err[512] = "";
    EXPECT_FALSE(osc_url_parse(r.url, u, err, sizeof err)) << r.url;
    std::string line = err;
    EXPECT_EQ(line.rfind(std::string("glovescope: --send '") + r.url + "': ", 0), 0u) << line;
    EXPECT_NE(line.find(r.says), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

// Quoted in every message, a control character would break the line: it is refused unquoted.
TEST(OscUrl, AControlCharacterIsRefusedWithoutQuotingIt) {
  for (const char* url : {"osc.udp://localhost:9000/a\nb", "osc.udp://local\033[2Jhost:9000"}) {
    osc_url u;
    char err[512] = "";
    EXPECT_FALSE(osc_url_parse(url, u, err, sizeof err));
    EXPECT_STREQ(err, "glovescope: --send: the URL holds a control character");
  }
}

TEST(OscUrl, WhatCannotBeReachedAtTheStartIsOneLineAndNothingOpens) {
  struct row {
    std::vector<std::string> urls;
    const char* says;
  };
  // A TCP port that nobody listens on: one that refuses.
  std::string refused = "osc.tcp://127.0.0.1:" + std::to_string(free_loopback_port(SOCK_STREAM));
  std::vector<std::string> nine(9, "osc.udp://127.0.0.1:9000");
  const row rows[] = {
      {{"osc.udp://bad!host:9000"}, "cannot resolve 'bad!host'"},  // refused without a lookup
      {{refused}, "Connection refused"},
      {{"osc.udp://127.0.0.1:9000", refused}, "Connection refused"},
      {nine, "--send takes at most 8 receivers, not 9"},
  };
  for (const row& r : rows) {
    std::string err;
    EXPECT_FALSE(open_stream(r.urls, &err));
    EXPECT_EQ(err.rfind("glovescope: ", 0), 0u) << err;
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    EXPECT_EQ(osc_dropped(), 0u);
  }
}

}  // namespace
