// SPDX-License-Identifier: MIT
// Whom the server answers: the Host and Origin of a request, row by row, with the names this
// machine was given; the text sent to a page always valid UTF-8; a refused page told once.
#include "outputs/web/serve_policy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// This machine as a server listening on every address might see it.
serve_policy machine() {
  // The static object outlives the call, so the assignment below empties it each time. Without
  // that, the second test to call this would add the same names and origin again on top of the
  // first test's. The caller gets a copy and can change it freely.
  static serve_policy p;
  p = serve_policy{};
  serve_names_add(p.here, "0.0.0.0");  // the address listened on
  // Mixed case here and the trailing dot on the next name are deliberate inputs: the rows ask for
  // "oldpc:8080" and "oldpc.lan:8080" and must still match.
  serve_names_add(p.here, "OldPC");    // its host name, as gethostname gives it
  serve_names_add(p.here, "oldpc.lan.");
  serve_names_add(p.here, "192.168.1.20");
  serve_names_add(p.here, "fe80::1");
  serve_names_add(p.here, "studio.local");  // --allow-host
  // An origin given this way is held to its scheme and port as well as its name: the origin rows
  // refuse the same host over http or on port 8443. A name added above is accepted as an http
  // origin on whatever port the rows try.
  snprintf(p.origins[p.n_origins++], sizeof p.origins[0], "https://editor.p5js.org");
  return p;
}

// The host is a std::string, not a C string, so that a row can hold a zero byte and still carry
// its full length.
struct host_row {
  std::string host;
  bool ok;
};

TEST(ServePolicy, TheHostMustBeWellFormedAndNameThisMachine) {
  const serve_policy p = machine();
  // Loopback forms (127.x.x.x, localhost, ::1) pass although machine() never adds them. Other
  // names must match in full, so neither a longer name nor a neighbouring address gets in. A port
  // may be left out, but a colon needs a number from 1 to 65535 after it: 0 and 65536 both fail.
  const host_row rows[] = {
      {"127.0.0.1:8080", true},
      {"127.0.0.1", true},
      {"127.3.4.5:1", true},
      {"localhost:8080", true},
      {"LOCALHOST", true},
      {"localhost.:8080", true},
      {"[::1]:8080", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]:8080", true},
      {"[::ffff:127.0.0.1]:8080", true},
      {"0.0.0.0:8080", true},
      {"192.168.1.20:8080", true},
      {"oldpc:8080", true},
      {"oldpc.lan:8080", true},
      {"[fe80::1]:8080", true},
      {"studio.local:8080", true},
      {"Studio.Local", true},
      // another site's name, made to point here (DNS rebinding), and names that look like ours
      {"evil.example:8080", false},
      {"evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example:8080", false},
      {"evil.localhost", false},
      {"192.168.1.21:8080", false},
      {"studio.local.evil.example", false},
      // not the form at all
      {"", false},
      {"[::1", false},
      {"[::1]evil", false},
      {"[::1]:", false},
      {"[::1]:8080x", false},
      {"[::1%eth0]:8080", false},
      {"[127.0.0.1]:8080", false},
      {"::1:8080", false},
      {"127.0.0.1:8080 ", false},
      {"127.0.0.1 :8080", false},
      {" 127.0.0.1:8080", false},
      {"127.0.0.1:8080 evil.example", false},
      {std::string("127.0.0.1:8080\0evil", 19), false},
      {std::string("127.0.0.1\0:8080", 15), false},
      {"127.0.0.1:", false},
      {"127.0.0.1:0", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:123456", false},
      {"127.0.0.1:+80", false},
      {"127.0.0.1:80:80", false},
      {"127.0.0.1,evil.example", false},
      {"user@127.0.0.1", false},
      {"127.0.0.1/x", false},
      {"127.0.0.1:8080\r\nX: y", false},
      {std::string(300, 'a'), false},
  };
  for (const host_row& r : rows) {
    EXPECT_EQ(r.ok, serve_host_ok(p, r.host.data(), r.host.size())) << "Host: '" << r.host << "'";
  }
}

struct origin_row {
  std::string origin;
  bool ok;
  const char* canon;  // "": none a browser sends
};

TEST(ServePolicy, TheOriginMustBeAPageOfThisMachineOrOneGiven) {
  const serve_policy p = machine();
  const origin_row rows[] = {
      {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080"},
      {"http://localhost:8000", true, "http://localhost:8000"},
      {"HTTP://LocalHost:80", true, "http://localhost"},
      {"https://localhost:443", true, "https://localhost"},
      {"http://[::1]:8000", true, "http://[::1]:8000"},
      {"http://0.0.0.0:8000", true, "http://0.0.0.0:8000"},  // python3 -m http.server's address
      {"http://oldpc:8000", true, "http://oldpc:8000"},
      {"http://192.168.1.20:8000", true, "http://192.168.1.20:8000"},
      {"http://studio.local:8080", true, "http://studio.local:8080"},
      {"https://editor.p5js.org", true, "https://editor.p5js.org"},
      {"https://editor.p5js.org:443", true, "https://editor.p5js.org"},
      {"https://EDITOR.p5js.org", true, "https://editor.p5js.org"},
      // refused, and named for the user to let in
      {"null", false, "null"},
      {"http://evil.example", false, "http://evil.example"},
      {"http://editor.p5js.org", false, "http://editor.p5js.org"},
      {"https://editor.p5js.org:8443", false, "https://editor.p5js.org:8443"},
      {"http://127.0.0.1.evil.example:8080", false, "http://127.0.0.1.evil.example:8080"},
      {"http://localhost.evil.example", false, "http://localhost.evil.example"},
      // none a browser sends
      {"http://[::1].evil.example", false, ""},
      {"http://[::1", false, ""},
      {"http://localhost@evil.example", false, ""},
      {"http://evil.example@localhost", false, ""},
      {"http://localhost/", false, ""},
      {"http://localhost:8000/x", false, ""},
      {"http://localhost:8000?x", false, ""},
      {"http://localhost:8000#x", false, ""},
      {"http://localhost:8000 ", false, ""},
      {std::string("http://localhost\0.evil.example", 30), false, ""},
      {"ftp://localhost", false, ""},
      {"file://", false, ""},
      {"localhost:8000", false, ""},
      {"http://", false, ""},
      {"NULL", false, ""},
      {"null ", false, ""},
      {"", false, ""},
  };
  for (const origin_row& r : rows) {
    char canon[300];
    EXPECT_EQ(r.ok, serve_origin_ok(p, r.origin.data(), r.origin.size(), canon, sizeof canon))
        << "Origin: '" << r.origin << "'";
    // The buffer starts uninitialised on each pass, so this also requires a terminated string to
    // be written on refusal, empty when the origin is malformed.
    EXPECT_STREQ(r.canon, canon) << "Origin: '" << r.origin << "'";
  }
  // The table above refuses "null" under p. This copy differs only by that one added origin, so
  // acceptance below can come from nothing else.
  serve_policy with_null = p;
  snprintf(with_null.origins[with_null.n_origins++], sizeof p.origins[0], "null");
  char canon[300];
  EXPECT_TRUE(serve_origin_ok(with_null, "null", 4, canon, sizeof canon)) << "--allow-origin null";
}

// Whether s is valid UTF-8 (RFC 3629), checked here apart from the code under test.
bool valid_utf8(const std::string& s) {
  // The step is at the bottom of the loop, because a character is one to four bytes long.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte's high bits give the length: 0xc3 >> 5 is 6, so two bytes; 0xe2 >> 4 is 14, so
    // three. A stray continuation byte such as 0x80 matches none and gives 0, which fails on the
    // next line.
    size_t k = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!k || i + k > s.size()) return false;
    // The shifted mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for two, three or four
    // bytes. For é, 0xc3 leaves 3, and 3 << 6 | 0x29 is 0xe9.
    uint32_t cp = k == 1 ? c : c & (0x7f >> k);
    for (size_t j = 1; j < k; ++j) {
      if ((uint8_t(s[i + j]) & 0xc0) != 0x80) return false;
      cp = cp << 6 | (uint8_t(s[i + j]) & 0x3f);
    }
    // Smallest code point allowed for each length, indexed by k. The pair c0 af decodes to 0x2f,
    // below 0x80, so it is rejected as overlong.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[k] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += k;
  }
  return true;
}

struct text_row {
  std::string in;
  // Counts the terminating zero. Three é take six bytes, so room 6 holds only two of them, and "a"
  // with a four-byte escape needs room 6, not 5.
  size_t room;
  // When set, control characters are escaped too, including the two-byte ones such as c2 9b; c2 a0
  // is not a control and passes.
  bool controls;
  std::string out;
};

TEST(ServePolicy, TextSentToAPageIsValidUtf8CutOnACharacterBoundary) {
  const std::string e = "\xc3\xa9";  // é
  const text_row rows[] = {
      {"glovescope \xe2\x80\x94 sim", 64, false, "glovescope \xe2\x80\x94 sim"},
      {"osc.unix:///tmp/\xff\xfe dropped 3", 64, false, "osc.unix:///tmp/\\xFF\\xFE dropped 3"},
      {"\xc3(", 64, false, "\\xC3("},
      {"\xc0\xaf", 64, false, "\\xC0\\xAF"},                    // an overlong /
      {"\xe0\x80\xaf", 64, false, "\\xE0\\x80\\xAF"},           // another
      {"\xed\xa0\x80", 64, false, "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", 64, false, "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xf0\x9f\x98\x80!", 64, false, "\xf0\x9f\x98\x80!"},
      {"\x80", 64, false, "\\x80"},
      // cut short at the end by whoever cut the text before: left out
      {"ab" + e + "\xc3", 64, false, "ab" + e},
      {"ab\xe2\x80", 64, false, "ab"},
      // cut here: never inside a character or an escape
      {e + e + e, 6, false, e + e},
      {e + e + e, 5, false, e + e},
      {e + e + e, 4, false, e},
      {"a\xff", 5, false, "a"},
      {"a\xff", 6, false, "a\\xFF"},
      // controls, for a line on a terminal
      {"a\x1b[2Jb", 64, true, "a\\x1B[2Jb"},
      {"a\x1b[2Jb", 64, false, "a\x1b[2Jb"},
      {"\xc2\x9b"
       "1m\x7f",
       64, true, "\\xC2\\x9B1m\\x7F"},
      {"\xc2\xa0", 64, true, "\xc2\xa0"},
      {std::string("a\0b", 3), 64, true, "a\\x00b"},
  };
  for (const text_row& r : rows) {
    // Must be at least as large as the biggest room in the table, which is 64.
    char out[64];
    size_t n = serve_utf8(r.in.data(), r.in.size(), out, r.room, r.controls);
    EXPECT_EQ(r.out, std::string(out, n)) << "'" << r.in << "' in " << r.room;
    // Holds only if the output is terminated at n and has no zero byte inside. The one row with a
    // zero in its input sets controls, so it comes out as \x00 in text.
    EXPECT_EQ(strlen(out), n);
    EXPECT_LT(n, r.room);
  }
  // Every byte pair and triple, cut anywhere: always valid.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 3) {
      // The fixed 0xa9 can complete a sequence begun by a or b, 'x' breaks one still open, and the
      // last two bytes are a three-byte character cut short.
      const char in[] = {char(a), char(b), char(0xa9), 'x', char(0xe2), char(0x82)};
      for (size_t room = 1; room <= 20; ++room) {
        char out[32];
        size_t n = serve_utf8(in, sizeof in, out, room, false);
        // Built from n and not from the terminator, since a or b may itself be zero.
        ASSERT_TRUE(valid_utf8(std::string(out, n))) << a << " " << b << " in " << room;
      }
    }
  }
}

TEST(ServePolicy, ARefusedPageIsToldOnceAndTheTableStaysBounded) {
  // Static, so it is reset before use. The second argument of serve_refused picks the advice: true
  // names --allow-host, false --allow-origin. Lines come out in the order the refusals went in.
  static serve_refusals r;
  serve_refusals_reset(r);
  char line[400];
  EXPECT_FALSE(serve_refusal_line(r, line, sizeof line));
  EXPECT_TRUE(serve_refused(r, false, "http://0.0.0.0:8000"));
  EXPECT_FALSE(serve_refused(r, false, "http://0.0.0.0:8000"));
  EXPECT_TRUE(serve_refused(r, true, "studio.local"));
  EXPECT_TRUE(serve_refused(r, false, "null"));
  ASSERT_TRUE(serve_refusal_line(r, line, sizeof line));
  EXPECT_NE(nullptr, strstr(line, "--allow-origin http://0.0.0.0:8000")) << line;
  ASSERT_TRUE(serve_refusal_line(r, line, sizeof line));
  EXPECT_NE(nullptr, strstr(line, "--allow-host studio.local")) << line;
  ASSERT_TRUE(serve_refusal_line(r, line, sizeof line));
  EXPECT_NE(nullptr, strstr(line, "--allow-origin null")) << line;
  EXPECT_FALSE(serve_refusal_line(r, line, sizeof line));
  // Handing out the line does not forget the name, otherwise a page that keeps retrying would be
  // reported again and again.
  EXPECT_FALSE(serve_refused(r, false, "null")) << "told once";
  // Past the table: one line says there were more, and then nothing.
  for (int i = 0; i < 100; ++i) {
    char o[40];
    snprintf(o, sizeof o, "http://site%d.example", i);
    // The result is ignored because it changes once the table is full; the count of lines below
    // checks the outcome.
    serve_refused(r, false, o);
  }
  int lines = 0;
  while (serve_refusal_line(r, line, sizeof line)) ++lines;
  // Three places are still held by the names reported above, so max - 3 sites fit and one closing
  // line stands for the rest. This needs the 100 sites to outnumber the free places.
  EXPECT_EQ(serve_refusals::max - 3 + 1, lines);
  // The loop ended on a call that returned false, so this relies on such a call leaving the last
  // line's text in the buffer.
  EXPECT_NE(nullptr, strstr(line, "more")) << line;
  // With the table full, even a name not seen before is neither reported nor queued, and the
  // closing line is not repeated.
  EXPECT_FALSE(serve_refused(r, false, "http://another.example"));
  EXPECT_FALSE(serve_refusal_line(r, line, sizeof line));
}

}  // namespace
