// SPDX-License-Identifier: MIT
// The loaded scenario, played back as the glove's voice.
#include "sim/scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/common/random.h"
#include "platform/common/signals.h"
#include "platform/terminal/keyboard.h"

namespace {

scenario_reader playing;  // the scenario that plays
scenario_reader trial;    // one being loaded, until it is found good
bool loaded, from_stdin, broken;

// A scenario that checks out (a regular file or text read through once; a pipe as it is)
// takes the place of the one before; one that does not leaves that one as it was.
int adopt(bool trial_from_stdin, char* err, size_t errlen) {
  if (trial.seekable) {
    scenario_event e;
    int rc;
    while ((rc = scenario_read_event(trial, e, err, errlen)) > 0) {
    }
    if (rc < 0 || !scenario_reader_rewind(trial)) {
      if (rc == 0)
        snprintf(err, errlen, "glovescope: --scenario %s: cannot be read again", trial.path);
      scenario_reader_close(trial);
      return 2;
    }
  }
  scenario_reader_close(playing);
  playing = trial;
  trial.fd = -1;
  scenario_reader_close(trial);
  loaded = true;
  from_stdin = trial_from_stdin;
  return 0;
}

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
        return hires ? now : glove_news_on_write;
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
    if (rc < 0) {
      broken = true;
      run_fail(err);  // a signal's own end comes first, at the next wait
    }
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
  if (!scenario_reader_open(trial, path, err, errlen)) return 2;
  struct stat st, in0;
  bool on_stdin = fstat(trial.fd, &st) == 0 && fstat(0, &in0) == 0 && in0.st_dev == st.st_dev &&
                  in0.st_ino == st.st_ino;
  return adopt(on_stdin, err, errlen);
}

int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen) {
  scenario_reader_text(trial, path, text);
  return adopt(false, err, errlen);
}

bool scenario_loaded() {
  return loaded;
}
bool scenario_from_stdin() {
  return loaded && from_stdin;
}
bool scenario_broken() {
  return broken;
}
void scenario_clear() {
  scenario_reader_close(playing);
  loaded = from_stdin = broken = false;
}

void scenario_rewind() {
  if (loaded) scenario_reader_rewind(playing);
}

int scenario_next(scenario_event& e, char* err, size_t errlen) {
  if (!loaded) return 0;
  return scenario_read_event(playing, e, err, errlen);
}

glove_source* scenario_source(uint64_t now) {
  playback.start(now);
  return &playback;
}
