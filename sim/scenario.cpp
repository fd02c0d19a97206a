// SPDX-License-Identifier: MIT
// Scenario files: read strictly (a typo in a test script should stop the run, not make it
// quietly test something else), a line at a time as they play, and played back as the glove's
// voice.
#include "sim/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/signals.h"
#include "sim/random.h"

namespace {

// ---- reading, a buffer at a time ----

// A scenario is read through this buffer, so that its length costs no memory.  A line must fit
// in it, which any line a person or a recording writes does by far.
constexpr size_t buffer_size = 1 << 16;

struct source {
  bool loaded = false;
  char path[4096] = "";
  int fd = -1;            // the file; -1 when the text is in memory
  bool seekable = false;  // a regular file: it can start over
  bool from_stdin = false;
  const char* mem = nullptr;  // text in memory
  size_t mem_len = 0;
  char buf[buffer_size];
  size_t len = 0, pos = 0;  // what buf holds, and how much of it is read
  uint64_t consumed = 0;    // bytes taken from the file, so a pipe knows it cannot start over
  int line = 0;
  bool at_end = false;
};
source in;     // the scenario that plays
source trial;  // one being loaded, until it is found good

// The source being read: `in`, or `trial` while a load checks it.
source* cur = &in;

template <typename... A>
int fail(char* err, size_t errlen, const char* fmt, A... args) {
  int n = snprintf(err, errlen, "glovescope: %s:%d: ", cur->path, cur->line);
  if (n >= 0 && size_t(n) < errlen) snprintf(err + n, errlen - size_t(n), fmt, args...);
  return -1;
}

int fail_io(char* err, size_t errlen, int e) {
  snprintf(err, errlen, "glovescope: %s: %s", cur->path, strerror(e));
  return -1;
}

// Fills the buffer after moving what is left of it to the front.  0, or -1 with err.
int refill(char* err, size_t errlen) {
  source& in = *cur;
  if (in.pos > 0) {
    memmove(in.buf, in.buf + in.pos, in.len - in.pos);
    in.len -= in.pos;
    in.pos = 0;
  }
  while (in.len < sizeof in.buf && !in.at_end) {
    if (in.fd < 0) {
      size_t n = in.mem_len - in.consumed;
      if (n > sizeof in.buf - in.len) n = sizeof in.buf - in.len;
      memcpy(in.buf + in.len, in.mem + in.consumed, n);
      in.len += n;
      in.consumed += n;
      in.at_end = in.consumed == in.mem_len;
      break;
    }
    ssize_t n = read(in.fd, in.buf + in.len, sizeof in.buf - in.len);
    if (n < 0 && errno == EINTR && !signal_pending()) continue;
    if (n < 0) return fail_io(err, errlen, errno);
    if (n == 0) {
      in.at_end = true;
      break;
    }
    in.len += size_t(n);
    in.consumed += uint64_t(n);
    break;  // a pipe gives what it has; there is no need to wait for more
  }
  return 0;
}

// The next line (without its newline) in [*line, *line + *n).  1, 0 at the end, -1 with err.
int next_line(const char** line, size_t* n, char* err, size_t errlen) {
  source& in = *cur;
  for (;;) {
    const char* start = in.buf + in.pos;
    size_t have = in.len - in.pos;
    const char* nl = static_cast<const char*>(memchr(start, '\n', have));
    if (nl || (in.at_end && have > 0)) {
      *line = start;
      *n = nl ? size_t(nl - start) : have;
      in.pos += *n + (nl ? 1 : 0);
      ++in.line;
      // A byte-order mark some editors put first is no part of the scenario.
      if (in.line == 1 && *n >= 3 && !memcmp(*line, "\xEF\xBB\xBF", 3)) {
        *line += 3;
        *n -= 3;
      }
      return 1;
    }
    if (in.at_end) return 0;
    if (have == sizeof in.buf) {
      ++in.line;
      return fail(err, errlen, "the line is longer than %zu bytes; not a scenario file?",
                  sizeof in.buf);
    }
    if (refill(err, errlen) < 0) return -1;
  }
}

// ---- parsing a line ----

struct field {
  const char* name;
  int64_t lo, hi;
};
constexpr field xyz[3] = {{"x", -128, 255}, {"y", -128, 255}, {"z", -128, 255}};
constexpr field byte_fields[3] = {{"b3", 0, 255}, {"b4", 0, 255}, {"code", 0, 255}};
constexpr field count_field = {"count", 0, UINT32_MAX}, seed_field = {"seed", 0, UINT32_MAX},
                units_field = {"units", 0, UINT32_MAX}, code_field = {"code", 0, 255};

struct form {
  const char* word;
  size_t len;
  scenario_kind kind;
  int min, max;
  const char* wants;  // for messages about the number of values
};
constexpr form forms[] = {
    {"sample", 6, scenario_kind::sample, 6, 6, "6 values"},
    {"gap", 3, scenario_kind::gap, 1, 1, "1 value"},
    {"wait", 4, scenario_kind::wait, 1, 1, "1 value"},
    {"noise", 5, scenario_kind::noise, 1, 2, "1 or 2 values"},
    {"unplug", 6, scenario_kind::unplug, 0, 0, "no values"},
    {"plug", 4, scenario_kind::plug, 0, 0, "no values"},
    {"key", 3, scenario_kind::key, 0, scenario_max_codes, "at most 16 codes"},
};

// Decimal or 0x-hex, with an optional sign.  Huge values saturate so that they are reported as
// out of range rather than wrapping into range.
inline bool parse_number(const char* t, size_t n, int64_t& out) {
  bool neg = false;
  if (n > 0 && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    ++t;
    --n;
  }
  int base = 10;
  if (n >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t += 2;
    n -= 2;
  }
  if (n == 0) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned d = unsigned(t[i]) - '0';
    if (d > 9) {
      if (base != 16) return false;
      unsigned l = (unsigned(t[i]) | 0x20) - 'a';
      if (l > 5) return false;
      d = l + 10;
    }
    if (v < (int64_t{1} << 40)) v = v * base + d;
  }
  out = neg ? -v : v;
  return true;
}

struct word {
  const char* p;
  size_t n;
};

int clip(const word& w) {
  return static_cast<int>(w.n < 40 ? w.n : 40);
}

// Why a word is no value for field f: -1 with err.  Kept apart from the check itself, which
// runs for every value of a long recording and fails almost never.
__attribute__((noinline)) int bad_value(const word& w, const field& f, bool number, char* err,
                                        size_t errlen) {
  if (!number) return fail(err, errlen, "%s '%.*s' is not a number", f.name, clip(w), w.p);
  return fail(err, errlen, "%s %.*s is out of range %lld..%lld", f.name, clip(w), w.p,
              static_cast<long long>(f.lo), static_cast<long long>(f.hi));
}

// A value for field f; -1 with err when it is none.
inline int value(const word& w, const field& f, int64_t& v, char* err, size_t errlen) {
  bool number = parse_number(w.p, w.n, v);
  if (number && v >= f.lo && v <= f.hi) return 0;
  return bad_value(w, f, number, err, errlen);
}

// What each byte is on a line: not text at all (a scenario is text; a stray control byte
// means some other file), a blank, the start of a comment, or part of a word.
enum byte_class : uint8_t { not_text, blank, comment, letter };
constexpr auto classes = [] {
  struct table {
    byte_class c[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.c[i] = (i < 0x20 || i == 0x7F) ? not_text : letter;
  t.c[' '] = t.c['\t'] = t.c['\r'] = blank;
  t.c['#'] = comment;
  return t;
}();

// One line: 1 with an event in e, 0 for a line with none (blank, a comment), -1 with err.  Every
// byte is looked at once, the comment's too.
int parse_line(const char* text, size_t len, scenario_event& e, char* err, size_t errlen) {
  word words[scenario_max_codes + 2];
  int n = 0, total = 0;
  bool in_comment = false;
  for (size_t i = 0; i < len;) {
    byte_class c = classes.c[static_cast<unsigned char>(text[i])];
    if (c == not_text)
      return fail(err, errlen, "byte 0x%02X is not text; not a scenario file?",
                  static_cast<unsigned char>(text[i]));
    if (c != letter || in_comment) {
      in_comment |= c == comment;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < len && classes.c[static_cast<unsigned char>(text[j])] == letter) ++j;
    if (n < static_cast<int>(std::size(words))) words[n++] = {text + i, j - i};
    ++total;
    i = j;
  }
  if (total == 0) return 0;

  const form* f = nullptr;
  for (const form& candidate : forms) {
    if (candidate.len == words[0].n && !memcmp(candidate.word, words[0].p, words[0].n)) {
      f = &candidate;
      break;
    }
  }
  if (!f) return fail(err, errlen, "unknown event '%.*s'", clip(words[0]), words[0].p);
  int values = total - 1;
  if (values < f->min) return fail(err, errlen, "%s needs %s, got %d", f->word, f->wants, values);
  if (values > f->max) return fail(err, errlen, "%s takes %s, got %d", f->word, f->wants, values);

  e.kind = f->kind;
  e.count = 0;
  e.n = e.seed = 0;
  int64_t v;
  switch (f->kind) {
    case scenario_kind::sample:
      for (int i = 0; i < 6; i++) {
        if (value(words[1 + i], i < 3 ? xyz[i] : byte_fields[i - 3], v, err, errlen)) return -1;
        e.v[i] = static_cast<uint8_t>(v);  // -1 and 255 are the same byte
      }
      break;
    case scenario_kind::gap:
    case scenario_kind::noise:
      if (value(words[1], count_field, v, err, errlen)) return -1;
      e.n = static_cast<uint32_t>(v);
      e.seed = scenario_noise_seed;
      if (values == 2) {
        if (value(words[2], seed_field, v, err, errlen)) return -1;
        e.seed = static_cast<uint32_t>(v);
      }
      break;
    case scenario_kind::wait:
      if (value(words[1], units_field, v, err, errlen)) return -1;
      e.n = static_cast<uint32_t>(v);
      break;
    case scenario_kind::unplug:
    case scenario_kind::plug:
      break;
    case scenario_kind::key:
      e.count = static_cast<uint8_t>(values == 0 ? 1 : values);
      e.codes[0] = 13;  // a bare key is Enter
      for (int i = 0; i < values; i++) {
        if (value(words[1 + i], code_field, v, err, errlen)) return -1;
        e.codes[i] = static_cast<uint8_t>(v);
      }
      break;
  }
  return 1;
}

void close_source(source& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.loaded = false;
  s.from_stdin = false;
}

void start_source(source& s, const char* path) {
  if (path != s.path) snprintf(s.path, sizeof s.path, "%s", path);
  s.len = s.pos = 0;
  s.consumed = 0;
  s.line = 0;
  s.at_end = false;
}

// A scenario that checks out (a regular file or text read through once; a pipe as it is)
// takes the place of the one before; one that does not leaves that one as it was.
int adopt_trial(char* err, size_t errlen) {
  if (trial.seekable) {
    cur = &trial;
    scenario_event e;
    int rc;
    while ((rc = scenario_next(e, err, errlen)) > 0) {
    }
    cur = &in;
    if (rc < 0) {
      close_source(trial);
      return 2;
    }
    if (trial.fd >= 0) lseek(trial.fd, 0, SEEK_SET);
    start_source(trial, trial.path);
  }
  close_source(in);
  in = trial;
  trial.fd = -1;
  trial.loaded = false;
  return 0;
}

// ---- playing back ----

class player : public glove_source {
 public:
  void start(uint64_t now) {
    scenario_rewind();
    unplugged_ = false;
    replugged_ = false;
    ended_ = false;
    next();
    advance(now);
  }

  int load(bool hires, uint64_t now) override {
    advance(now);
    if (ended_) return glove_idle;
    switch (e_.kind) {
      case scenario_kind::gap:
        left_--;
        return glove_junk;
      case scenario_kind::noise:
        left_--;
        return static_cast<int>(noise_.next() >> 56);
      case scenario_kind::sample:
        return hires ? bytes_[sent_++] : glove_idle;  // reports wait for high-resolution mode
      default:
        return glove_idle;
    }
  }
  void byte_done(uint64_t now) override { advance(now); }
  void command_began() override {
    if (!ended_ && e_.kind == scenario_kind::sample) sent_ = 0;
  }
  bool unplugged() const override { return unplugged_; }
  bool replugged() override {
    bool r = replugged_;
    replugged_ = false;
    return r;
  }
  // A wait says nothing until it is over, a report nothing until high-resolution mode, a
  // finished scenario nothing ever again; everything else (a gap, noise, an unplugged glove's
  // readings) comes at the next load.
  uint64_t news(bool hires, uint64_t now) const override {
    if (ended_) return glove_news_never;
    switch (e_.kind) {
      case scenario_kind::wait:
        return timing_ ? deadline_ : now;
      case scenario_kind::sample:
        return hires ? now : UINT64_MAX;
      default:
        return now;
    }
  }

 private:
  // The next line's event; at the end of the scenario, or at a fault in it (which ends the
  // run), nothing more happens.
  void next() {
    char err[512];
    int rc = scenario_next(e_, err, sizeof err);
    if (rc < 0) run_fail(err);
    ended_ = rc <= 0;
    if (ended_) return;
    left_ = e_.n;
    sent_ = 0;
    timing_ = false;
    noise_.state = e_.seed;
    if (e_.kind == scenario_kind::sample)
      glove_report_encode({static_cast<int8_t>(e_.v[0]), static_cast<int8_t>(e_.v[1]),
                           static_cast<int8_t>(e_.v[2]), e_.v[3], e_.v[4], e_.v[5]},
                          bytes_);
  }

  // Moves past every line that is already over: the bytes of the line before have all been
  // read, so keys become waiting and waits start counting exactly then.  Unplugging and
  // plugging change the line and take no time.
  void advance(uint64_t now) {
    while (!ended_) {
      switch (e_.kind) {
        case scenario_kind::key:
          key_push(e_.codes, e_.count);
          break;
        case scenario_kind::unplug:
          unplugged_ = true;
          break;
        case scenario_kind::plug:
          if (unplugged_) replugged_ = true;
          unplugged_ = false;
          break;
        case scenario_kind::wait:
          if (!timing_) {
            deadline_ = now + e_.n;
            timing_ = true;
          }
          if (now < deadline_) return;
          break;
        case scenario_kind::gap:
        case scenario_kind::noise:
          if (left_ > 0) return;
          break;
        case scenario_kind::sample:
          if (sent_ < glove_report_bytes) return;
          break;
      }
      next();
    }
  }

  scenario_event e_{};
  bool ended_ = true;
  uint32_t left_ = 0;
  int sent_ = 0;
  bool timing_ = false;
  uint64_t deadline_ = 0;
  random_stream noise_{0};
  bool unplugged_ = false;
  bool replugged_ = false;
  uint8_t bytes_[glove_report_bytes] = {};
};

player playback;

}  // namespace

int scenario_load(const char* path, char* err, size_t errlen) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(err, errlen, "glovescope: %s: %s", path, strerror(errno));
    return 2;
  }
  struct stat st, in0;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    snprintf(err, errlen, "glovescope: %s: %s", path,
             strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
    close(fd);
    return 2;
  }
  close_source(trial);
  start_source(trial, path);
  trial.fd = fd;
  trial.mem = nullptr;
  trial.seekable = S_ISREG(st.st_mode);
  trial.from_stdin = fstat(0, &in0) == 0 && in0.st_dev == st.st_dev && in0.st_ino == st.st_ino;
  trial.loaded = true;
  return adopt_trial(err, errlen);
}

int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen) {
  close_source(trial);
  start_source(trial, path);
  trial.mem = text.data();
  trial.mem_len = text.size();
  trial.seekable = true;
  trial.loaded = true;
  return adopt_trial(err, errlen);
}

bool scenario_loaded() {
  return in.loaded;
}
bool scenario_from_stdin() {
  return in.loaded && in.from_stdin;
}
void scenario_clear() {
  close_source(in);
}

void scenario_rewind() {
  if (!in.loaded) return;
  if (in.consumed == 0 && in.line == 0) return;  // nothing read yet: a pipe too starts here
  if (!in.seekable) return;                      // a pipe cannot start over
  if (in.fd >= 0) lseek(in.fd, 0, SEEK_SET);
  start_source(in, in.path);
}

int scenario_next(scenario_event& e, char* err, size_t errlen) {
  if (!cur->loaded) return 0;
  for (;;) {
    const char* line;
    size_t n;
    int rc = next_line(&line, &n, err, errlen);
    if (rc <= 0) return rc;
    rc = parse_line(line, n, e, err, errlen);
    if (rc != 0) return rc;
  }
}

glove_source* scenario_source(uint64_t now) {
  playback.start(now);
  return &playback;
}
