// Scenario files: parsing them strictly (a typo in a test script should stop the run, not make
// it quietly test something else) and playing them back as the glove's voice.
#include "sim/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "sim/random.h"

namespace {

struct script {
  bool loaded = false;
  std::vector<scenario_event> events;
  std::vector<uint8_t> codes;
};
script current;

// ---- reading the file ----

bool read_file(const char* path, std::string& text, char* err, size_t errlen) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(err, errlen, "%s: %s", path, strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && S_ISDIR(st.st_mode)) {
    snprintf(err, errlen, "%s: %s", path, strerror(EISDIR));
    ok = false;
  } else if (!ok) {
    snprintf(err, errlen, "%s: %s", path, strerror(errno));
  }
  auto too_large = [&] {
    snprintf(err, errlen, "%s: larger than %llu MiB, too large for a scenario", path,
             static_cast<unsigned long long>(scenario_max_size >> 20));
    return false;
  };
  // The size is checked before reading when it is known, and again while reading a pipe.
  if (ok && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > scenario_max_size)
    ok = too_large();
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      snprintf(err, errlen, "%s: %s", path, strerror(errno));
      ok = false;
    } else if (n == 0) {
      break;
    } else if (text.size() + static_cast<size_t>(n) > scenario_max_size) {
      ok = too_large();
    } else {
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// ---- parsing ----

struct field {
  const char* name;
  int64_t lo, hi;
};
constexpr field xyz[3] = {{"x", -128, 255}, {"y", -128, 255}, {"z", -128, 255}};
constexpr field byte_fields[3] = {{"b3", 0, 255}, {"b4", 0, 255}, {"code", 0, 255}};

struct form {
  const char* word;
  scenario_kind kind;
  int min, max;
  const char* wants;  // for messages about the number of values
};
constexpr form forms[] = {
    {"sample", scenario_kind::sample, 6, 6, "6 values"},
    {"gap", scenario_kind::gap, 1, 1, "1 value"},
    {"wait", scenario_kind::wait, 1, 1, "1 value"},
    {"noise", scenario_kind::noise, 1, 2, "1 or 2 values"},
    {"unplug", scenario_kind::unplug, 0, 0, "no values"},
    {"key", scenario_kind::key, 0, scenario_max_codes, "at most 16 codes"},
};

// Decimal or 0x-hex, with an optional sign.  Huge values saturate so that they are reported as
// out of range rather than wrapping into range.
bool parse_number(std::string_view t, int64_t& out) {
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  int64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    if (v < (int64_t{1} << 40)) v = v * base + d;
  }
  out = neg ? -v : v;
  return true;
}

class parser {
 public:
  parser(const char* path, char* err, size_t errlen) : path_(path), err_(err), errlen_(errlen) {}

  bool line(std::string_view text, int number, script& out) {
    number_ = number;
    for (unsigned char c : text)
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
        return fail("byte 0x%02X is not text; not a scenario file?", c);
    if (size_t hash = text.find('#'); hash != text.npos) text = text.substr(0, hash);

    std::string_view words[scenario_max_codes + 2];
    int n = 0, total = 0;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
        i++;
        continue;
      }
      size_t j = text.find_first_of(" \t\r", i);
      if (j == text.npos) j = text.size();
      if (n < static_cast<int>(std::size(words))) words[n++] = text.substr(i, j - i);
      total++;
      i = j;
    }
    if (total == 0) return true;

    const form* f = nullptr;
    for (const form& candidate : forms)
      if (words[0] == candidate.word) f = &candidate;
    if (!f) return fail("unknown event '%.*s'", clip(words[0]), words[0].data());
    int values = total - 1;
    if (values < f->min) return fail("%s needs %s, got %d", f->word, f->wants, values);
    if (values > f->max) return fail("%s takes %s, got %d", f->word, f->wants, values);

    scenario_event e{};
    e.kind = f->kind;
    int64_t v;
    switch (f->kind) {
      case scenario_kind::sample:
        for (int i = 0; i < 6; i++) {
          if (!value(words[1 + i], i < 3 ? xyz[i] : byte_fields[i - 3], v)) return false;
          e.v[i] = static_cast<uint8_t>(v);  // -1 and 255 are the same byte
        }
        break;
      case scenario_kind::gap:
      case scenario_kind::noise:
        if (!value(words[1], {"count", 0, UINT32_MAX}, v)) return false;
        e.n = static_cast<uint32_t>(v);
        e.seed = scenario_noise_seed;
        if (values == 2) {
          if (!value(words[2], {"seed", 0, UINT32_MAX}, v)) return false;
          e.seed = static_cast<uint32_t>(v);
        }
        break;
      case scenario_kind::wait:
        if (!value(words[1], {"units", 0, UINT32_MAX}, v)) return false;
        e.n = static_cast<uint32_t>(v);
        break;
      case scenario_kind::unplug:
        break;
      case scenario_kind::key:
        e.n = static_cast<uint32_t>(out.codes.size());
        e.count = static_cast<uint8_t>(values == 0 ? 1 : values);
        if (values == 0) out.codes.push_back(13);  // a bare key is Enter
        for (int i = 0; i < values; i++) {
          if (!value(words[1 + i], {"code", 0, 255}, v)) return false;
          out.codes.push_back(static_cast<uint8_t>(v));
        }
        break;
    }
    out.events.push_back(e);
    return true;
  }

 private:
  static int clip(std::string_view t) { return static_cast<int>(t.size() < 40 ? t.size() : 40); }

  bool value(std::string_view t, const field& f, int64_t& v) {
    if (!parse_number(t, v)) return fail("%s '%.*s' is not a number", f.name, clip(t), t.data());
    if (v < f.lo || v > f.hi)
      return fail("%s %.*s is out of range %lld..%lld", f.name, clip(t), t.data(),
                  static_cast<long long>(f.lo), static_cast<long long>(f.hi));
    return true;
  }

  template <typename... A>
  bool fail(const char* fmt, A... args) {
    int n = snprintf(err_, errlen_, "%s:%d: ", path_, number_);
    if (n >= 0 && static_cast<size_t>(n) < errlen_) snprintf(err_ + n, errlen_ - n, fmt, args...);
    return false;
  }

  const char* path_;
  char* err_;
  size_t errlen_;
  int number_ = 0;
};

// ---- playing back ----

class player : public glove_source {
 public:
  void start(uint64_t now) {
    at_ = 0;
    unplugged_ = false;
    enter();
    advance(now);
  }

  int load(bool hires, uint64_t now) override {
    advance(now);
    if (unplugged_ || at_ >= events().size()) return glove_idle;
    switch (events()[at_].kind) {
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
    if (at_ < events().size() && events()[at_].kind == scenario_kind::sample) sent_ = 0;
  }
  bool unplugged() const override { return unplugged_; }
  // A wait says nothing until it is over, a report nothing until high-resolution mode, an
  // unplugged or finished scenario nothing ever again; everything else comes at the next load.
  uint64_t news(bool hires, uint64_t now) const override {
    if (unplugged_ || at_ >= events().size()) return UINT64_MAX;
    switch (events()[at_].kind) {
      case scenario_kind::wait:
        return timing_ ? deadline_ : now;
      case scenario_kind::sample:
        return hires ? now : UINT64_MAX;
      default:
        return now;
    }
  }

 private:
  static const std::vector<scenario_event>& events() { return current.events; }

  void enter() {
    if (at_ >= events().size()) return;
    const scenario_event& e = events()[at_];
    left_ = e.n;
    sent_ = 0;
    timing_ = false;
    noise_.state = e.seed;
    if (e.kind == scenario_kind::sample)
      glove_report_encode({static_cast<int8_t>(e.v[0]), static_cast<int8_t>(e.v[1]),
                           static_cast<int8_t>(e.v[2]), e.v[3], e.v[4], e.v[5]},
                          bytes_);
  }
  void next() {
    at_++;
    enter();
  }

  // Moves past every line that is already over: the bytes of the line before have all been
  // read, so keys become waiting and waits start counting exactly then.
  void advance(uint64_t now) {
    while (!unplugged_ && at_ < events().size()) {
      const scenario_event& e = events()[at_];
      switch (e.kind) {
        case scenario_kind::key:
          key_push(current.codes.data() + e.n, e.count);
          break;
        case scenario_kind::unplug:
          unplugged_ = true;
          return;
        case scenario_kind::wait:
          if (!timing_) {
            deadline_ = now + e.n;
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

  size_t at_ = 0;
  uint32_t left_ = 0;
  int sent_ = 0;
  bool timing_ = false;
  uint64_t deadline_ = 0;
  random_stream noise_{0};
  bool unplugged_ = false;
  uint8_t bytes_[glove_report_bytes] = {};
};

player playback;

}  // namespace

int scenario_load(const char* path, char* err, size_t errlen) {
  std::string text;
  if (!read_file(path, text, err, errlen)) return 2;
  return scenario_parse(path, text, err, errlen);
}

int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen) {
  script s;
  parser p(path, err, errlen);
  std::string_view rest = text;
  for (int number = 1; !rest.empty(); number++) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == rest.npos ? std::string_view{} : rest.substr(end + 1);
    if (!p.line(line, number, s)) return 2;
  }
  s.loaded = true;
  current = std::move(s);
  return 0;
}

bool scenario_loaded() {
  return current.loaded;
}
const std::vector<scenario_event>& scenario_events() {
  return current.events;
}
const std::vector<uint8_t>& scenario_codes() {
  return current.codes;
}
void scenario_clear() {
  current = script{};
}

glove_source* scenario_source(uint64_t now) {
  playback.start(now);
  return &playback;
}
