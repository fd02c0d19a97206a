// --record: the samples as a scenario for the simulated glove.  Replayed, the glove says the
// same samples at the same virtual times, so the program polls, re-sends the mode command and
// draws exactly as it did on the recorded run.
#include "platform/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/link_watch.h"
#include "platform/port.h"

namespace {

// A sample is nine bytes on the wire; the link reports it after the seventh (the header and
// six), and the last two follow at once.
constexpr int trailing_bytes = 2;

int fd = -1;
uint64_t samples;
// The scenario player starts a wait when the last byte of the sample before has been read (at
// the start: when the port is opened), so that is where each wait is measured from.
uint64_t quiet_since;
int tail;  // trailing bytes still to come after the last sample
uint8_t last_write = 0xff;

// The latch pulses of the last few bytes.  A wait is measured to the rise of the header's
// pulse: the player loads at the fall, so a wait over by the rise is as good as over, and a
// sample read straight after the one before needs no wait line at all.
struct pulse {
  uint64_t rise, fall;
};
pulse pulses[8];
unsigned n_pulses;
uint64_t rise_at;

uint64_t rise_before(uint64_t fall) {
  for (unsigned k = 0; k < 8 && k < n_pulses; ++k) {
    const pulse& p = pulses[(n_pulses - 1 - k) % 8];
    if (p.fall == fall) return p.rise;
  }
  return fall;
}

void put(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a full disk must not stop the run; the recording just ends short
    text += w;
    n -= size_t(w);
  }
}

// One write per sample: what was received is on disk even if the program dies the next moment.
void on_sample(const uint8_t b[6], uint64_t header_unit) {
  if (fd < 0) return;
  char line[96];
  int n = 0;
  uint64_t asked = rise_before(header_unit);
  if (asked > quiet_since)
    n = snprintf(line, sizeof line, "wait %llu\n",
                 static_cast<unsigned long long>(asked - quiet_since));
  n += snprintf(line + n, sizeof line - size_t(n), "sample %d %d %d %u %u %u\n", int8_t(b[0]),
                int8_t(b[1]), int8_t(b[2]), b[3], b[4], b[5]);
  put(line, size_t(n));
  ++samples;
  tail = trailing_bytes;
  quiet_since = header_unit;  // until the tail has been read
}

// A byte is loaded at the fall of its latch pulse, and the read of its bits takes no time.
void wrote(uint8_t v, uint64_t unit) {
  bool rose = !(last_write & 2) && (v & 2), fell = (last_write & 2) && !(v & 2);
  last_write = v;
  if (rose) rise_at = unit;
  if (!fell) return;
  pulses[n_pulses++ % 8] = {rise_at, unit};
  if (tail > 0 && --tail == 0) quiet_since = unit;
}
void read(uint8_t, uint64_t) {}

const port_observer tail_watch = {wrote, read};
bool observing;

}  // namespace

bool record_open(const char* path, char* err, size_t errlen) {
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    snprintf(err, errlen, "glovescope: cannot create recording %s: %s", path, strerror(errno));
    return false;
  }
  static const char head[] =
      "# glovescope recording: replay with glovescope --scenario FILE; waits are in delay "
      "units; the key at the end stops the replay\n";
  put(head, sizeof head - 1);
  samples = 0;
  tail = 0;
  quiet_since = clock_units();
  if (!observing) port_observe(&tail_watch);
  observing = true;
  link_watch_on_sample(on_sample);
  return true;
}

void record_close() {
  if (fd < 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "# %llu samples\nkey\n",
                   static_cast<unsigned long long>(samples));
  put(line, size_t(n));
  link_watch_on_sample(nullptr);
  close(fd);
  fd = -1;
}
