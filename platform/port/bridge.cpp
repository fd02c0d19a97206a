// SPDX-License-Identifier: MIT
// The glove on a USB bridge board: the board drives the glove's lines itself and sends each
// sample over its serial line (platform/port/bridge_protocol.h).  Here the lines are virtual, as
// on the simulated glove: the glove model of sim/ speaks the board's samples in place of its own
// motion, one report for each sample the board read, and the board's word that its glove does
// not answer is a glove unplugged (the data line reads high) until it answers again.  The
// program's own link reads them as it reads any glove, so the picture, the readout and every
// output are the same as on the other ports.
//
// The samples come in real time, so virtual time must not run ahead of them: while no sample
// waits, the port's news is port_news_on_input, virtual time keeps in step with the wall clock,
// and a sleep ends when the serial device has data.  The device is read in the long waits only
// (input_take), never inside a byte read.
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"
#include "platform/events/steer.h"
#include "platform/port/backend.h"
#include "platform/port/bridge_frames.h"
#include "platform/port/glove_model.h"

namespace {

constexpr uint64_t greeting_ns = 2000000000;  // a board's bootloader waits about a second first
constexpr uint64_t ask_every_ns = 500000000;

int fd = -1;
char dev[256];
bridge_reader reader;
bool greeted;            // the board's greeting, in our protocol, has come: its samples count
bool lost;               // the device went away
int other_version = -1;  // a greeting in another protocol came (a board reflashed mid-run)
int last_seq = -1;
unsigned long missing;   // samples the sequence numbers say never arrived
unsigned long commands;  // the board sent its glove the mode command again
uint8_t board_state;     // the board's last word on its glove (bridge_link_*), 0: none yet
uint64_t last_frame_ns;  // when the board last said anything: four times a second at least
constexpr uint64_t board_silent_ns = 1000000000;

// What has come and not been spoken yet: samples and the board's word on its glove, in order.
struct event {
  uint8_t link;  // 0: a sample; else bridge_link_*
  uint8_t bytes[6];
};
constexpr unsigned queue_size = 512;  // eight seconds of the glove's reports
event queue[queue_size];
unsigned head, tail;  // head == tail: empty

bool queue_empty() {
  return head == tail;
}
bool queue_has_sample() {
  for (unsigned i = head; i != tail; i = (i + 1) % queue_size)
    if (!queue[i].link) return true;
  return false;
}
void push(const event& e) {
  unsigned next = (tail + 1) % queue_size;
  if (next == head) {  // a run stopped for seconds: the oldest goes
    if (!queue[head].link) ++missing;
    head = (head + 1) % queue_size;
  }
  queue[tail] = e;
  tail = next;
}

// The board's glove, as the glove model hears it.  Runs inside byte reads: only the queue.
class board_glove : public glove_source {
 public:
  void start() {
    reporting_ = false;
    sent_ = 0;
    silent_ = false;
  }
  int load(bool, uint64_t) override {
    // The board commanded its glove itself: the samples come whatever the program's end thinks.
    if (!reporting_) {
      settle();
      if (queue_empty()) return glove_idle;
      const event& e = queue[head];
      glove_report_encode({int8_t(e.bytes[0]), int8_t(e.bytes[1]), int8_t(e.bytes[2]), e.bytes[3],
                           e.bytes[4], e.bytes[5]},
                          bytes_);
      head = (head + 1) % queue_size;
      reporting_ = true;
      sent_ = 0;
      silent_ = false;  // a sample is the glove answering
    }
    return bytes_[sent_++];
  }
  void byte_done(uint64_t) override {
    if (reporting_ && sent_ == glove_report_bytes) reporting_ = false;
  }
  void command_began() override { sent_ = 0; }
  bool unplugged() const override { return silent_; }
  bool reporting() const { return reporting_; }

 private:
  // The board's words up to the next sample.
  void settle() {
    while (!queue_empty() && queue[head].link) {
      silent_ = queue[head].link != bridge_link_answering;
      head = (head + 1) % queue_size;
    }
  }
  bool reporting_ = false;
  int sent_ = 0;
  bool silent_ = false;
  uint8_t bytes_[glove_report_bytes] = {};
};

board_glove board;

bool has_sample_left() {
  return board.reporting() || queue_has_sample();
}

// The device went away.  What it sent before is spoken first: the run ends, as a hang-up does,
// once no sample of it is left.
char lost_line[512];
void lose(const char* why) {
  lost = true;
  snprintf(lost_line, sizeof lost_line,
           "glovescope: lost the bridge on %s%s%s: the board was unplugged; plug it in and start "
           "again",
           dev, *why ? ", " : "", why);
}

void on_frame(const bridge_frame& f) {
  last_frame_ns = clock_wall_ns();
  switch (f.type) {
    case bridge_greeting:
      if (f.len != 5 || memcmp(f.payload, bridge_magic, 4)) return;
      // The board started again (or was asked): its numbers start again too.
      greeted = f.payload[4] == bridge_protocol_version;
      other_version = greeted ? -1 : f.payload[4];
      last_seq = -1;
      return;
    case bridge_sample: {
      if (!greeted || f.len != 7) return;
      missing += bridge_missing(last_seq, f.payload[0]);
      last_seq = f.payload[0];
      event e{0, {}};
      memcpy(e.bytes, f.payload + 1, 6);
      push(e);
      return;
    }
    case bridge_link:
      if (f.len != 1) return;
      if (f.payload[0] != bridge_link_answering && f.payload[0] != bridge_link_no_answer &&
          f.payload[0] != bridge_link_mode_command)
        return;
      if (f.payload[0] == bridge_link_mode_command) ++commands;
      board_state = f.payload[0];
      if (greeted) push({f.payload[0], {}});
      return;
    default:
      return;  // a frame of a later protocol: not ours to read
  }
}

void feed(const uint8_t* p, size_t n) {
  bridge_frame f;
  for (size_t i = 0; i < n; ++i)
    if (bridge_take(reader, p[i], f)) on_frame(f);
}

// Everything that has come, without waiting.  A device that is gone reads as an end of file
// (a hung-up line) or EIO (a USB device unplugged, a pseudo-terminal's other end closed).
void take() {
  if (lost && !has_sample_left()) run_hang_up(lost_line);
  if (fd < 0 || lost) return;
  uint8_t buf[1024];
  for (int i = 0; i < 16; ++i) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      feed(buf, size_t(n));
      if (size_t(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    lose(n == 0 ? "" : strerror(errno));
    return;
  }
}

int input_fd() {
  return lost ? -1 : fd;
}

uint64_t bridge_news() {
  // A device gone has nothing more to say, but its end must be taken at the next long wait.
  if (lost || has_sample_left()) return clock_units();
  return port_news_on_input;
}

// ---- opening ----

std::string serial_devices() {
  std::string list;
  for (const char* pattern : {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*"}) {
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc && list.size() < 300; ++i) {
        if (!list.empty()) list += ' ';
        list += g.gl_pathv[i];
      }
    }
    globfree(&g);
    if (!list.empty()) break;  // the stable names, when there are any
  }
  return list;
}

// For --probe: the USB serial devices here, each a board with the bridge's firmware or not.
// Only looked at: opening one resets the board, and it may be another program's.
void bridge_scan(void (*found)(const char* port, const char* about)) {
  for (const char* pattern : {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*"}) {
    glob_t g{};
    size_t n = glob(pattern, 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
    for (size_t i = 0; i < n; ++i) {
      std::string port = std::string("bridge:") + g.gl_pathv[i];
      std::string about = "a USB serial device: a bridge board if its firmware is flashed";
      if (access(g.gl_pathv[i], R_OK | W_OK) != 0)
        about += "; permission denied (join the dialout group: sudo usermod -aG dialout $USER)";
      found(port.c_str(), about.c_str());
    }
    globfree(&g);
    if (n) break;  // the stable names, when there are any
  }
}

int refuse(int e, char* err, size_t errlen) {
  switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO: {
      std::string here = serial_devices();
      if (here.empty())
        snprintf(err, errlen,
                 "glovescope: %s: no such device; is the board plugged in? (no USB serial "
                 "device is here)",
                 dev);
      else
        snprintf(err, errlen,
                 "glovescope: %s: no such device; is the board plugged in? (serial devices "
                 "here: %s)",
                 dev, here.c_str());
      break;
    }
    case EACCES:
    case EPERM: {
      // The group that may open it: dialout on Debian, but say the device's own.
      struct stat st {};
      const char* group = "dialout";
      if (stat(dev, &st) == 0)
        if (const struct group* g = getgrgid(st.st_gid); g && st.st_gid != 0) group = g->gr_name;
      snprintf(err, errlen,
               "glovescope: %s: permission denied; join the %s group (sudo usermod -aG %s "
               "$USER) and log in again",
               dev, group, group);
      break;
    }
    case EBUSY:
    case EWOULDBLOCK:
      snprintf(err, errlen,
               "glovescope: %s: in use by another program (a serial monitor, avrdude, another "
               "glovescope); end it and start again",
               dev);
      break;
    case ENOTTY:
      snprintf(err, errlen,
               "glovescope: %s: not a serial device; give the board's, e.g. "
               "--port bridge:/dev/ttyUSB0",
               dev);
      break;
    default:
      snprintf(err, errlen, "glovescope: %s: %s; the board is a serial device such as /dev/ttyUSB0",
               dev, strerror(e));
  }
  return 2;
}

void close_fd() {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Raw bytes at the board's rate, 8N1, no flow control, no modem lines to wait for.
bool set_line() {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when nothing has come, 0 only at a hang-up
  t.c_cc[VTIME] = 0;
  static_assert(bridge_baud == 500000, "the line's speed below is the protocol's");
  if (cfsetispeed(&t, B500000) != 0 || cfsetospeed(&t, B500000) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  termios got{};
  return tcgetattr(fd, &got) == 0 && cfgetospeed(&got) == B500000 && cfgetispeed(&got) == B500000;
}

void ask_greeting() {
  uint8_t c = bridge_ask_greeting;
  if (write(fd, &c, 1) < 0) {
    // a full output queue or a device going away: the wait says which
  }
}

// Waits up to two seconds for the greeting, asking for it now and then.  Frames before it are
// another run's or a board's that was not reset: dropped.  0, or the exit status with err.
int await_greeting(char* err, size_t errlen) {
  uint64_t start = clock_wall_ns(), asked = start;
  ask_greeting();
  uint8_t buf[256];
  for (;;) {
    uint64_t now = clock_wall_ns();
    if (now - start >= greeting_ns) break;
    if (now - asked >= ask_every_ns) {
      ask_greeting();
      asked = now;
    }
    uint64_t until = std::min(start + greeting_ns, asked + ask_every_ns);
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, int((until - now + 999999) / 1000000));
    if (r < 0 && errno == EINTR) {
      if (!signal_pending()) continue;
      snprintf(err, errlen, "glovescope: %s: the wait for the bridge was interrupted", dev);
      return 2;
    }
    if (r <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      snprintf(err, errlen,
               "glovescope: %s went away while glovescope waited for the bridge's greeting; "
               "plug the board in and start again",
               dev);
      return 2;
    }
    // Byte by byte: what follows the greeting in the same read is the run's; what came before
    // it (a board starting up, another run's frames) is not, nor is counted against the line.
    bridge_frame f;
    for (ssize_t i = 0; i < n; ++i) {
      if (greeted) {
        if (bridge_take(reader, buf[i], f)) on_frame(f);
        continue;
      }
      if (!bridge_take(reader, buf[i], f)) continue;
      on_frame(f);
      if (greeted) reader.damaged = 0;
      if (other_version >= 0) {
        snprintf(err, errlen,
                 "glovescope: the bridge on %s speaks protocol %d, this glovescope %d; flash "
                 "this glovescope's firmware: scripts/flash-bridge %s",
                 dev, other_version, bridge_protocol_version, dev);
        return 2;
      }
    }
    if (greeted) return 0;
  }
  snprintf(err, errlen,
           "glovescope: no glovescope bridge answers on %s: is the firmware flashed? "
           "scripts/flash-bridge %s",
           dev, dev);
  return 2;
}

void reset_state() {
  reader = bridge_reader{};
  greeted = lost = false;
  other_version = last_seq = -1;
  missing = commands = 0;
  board_state = 0;
  head = tail = 0;
  board.start();
}

int bridge_open(const char* arg, char* err, size_t errlen) {
  if (!arg || !*arg) {
    snprintf(err, errlen,
             "glovescope: --port bridge needs the board's serial device, e.g. "
             "--port bridge:/dev/ttyUSB0");
    return 2;
  }
  snprintf(dev, sizeof dev, "%s", arg);
  reset_state();
  fd = open(dev, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno, err, errlen);
  int e = 0;
  if (!isatty(fd)) {
    e = ENOTTY;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    e = errno == EWOULDBLOCK ? EBUSY : errno;
  }
  if (e) {
    close_fd();
    return refuse(e, err, errlen);
  }
  if (!set_line()) {
    close_fd();
    snprintf(err, errlen,
             "glovescope: %s: cannot run at %lu baud; is this the board's USB serial device?", dev,
             bridge_baud);
    return 2;
  }
  tcflush(fd, TCIOFLUSH);  // what waited from before the open is no part of this run
  int rc = await_greeting(err, errlen);
  if (rc) {
    close_fd();
    return rc;
  }
  glove_reset(&board, clock_units());
  steer_follow(false);
  return 0;
}

void bridge_write(uint8_t value) {
  glove_write(value, clock_units());
}
uint8_t bridge_read() {
  return glove_read(clock_units());
}
void bridge_close() {
  glove_reset(nullptr, clock_units());
  close_fd();
}

// The board's word on its glove, and what was lost on the way: "bridge: glove silent, mode
// command again 3 times, 2 frames damaged, 4 samples lost".
size_t bridge_status(char* out, size_t n) {
  char parts[200] = "";
  auto add = [&](const char* s) {
    size_t used = strlen(parts);
    snprintf(parts + used, sizeof parts - used, "%s%s", used ? ", " : "", s);
  };
  char piece[80];
  if (other_version >= 0) {
    snprintf(piece, sizeof piece, "a firmware of protocol %d", other_version);
    add(piece);
  }
  if (!lost && clock_wall_ns() - last_frame_ns > board_silent_ns) add("the board says nothing");
  if (board_state && board_state != bridge_link_answering) add("glove silent");
  if (commands) {
    snprintf(piece, sizeof piece, "mode command again %lu time%s", commands,
             commands == 1 ? "" : "s");
    add(piece);
  }
  if (reader.damaged) {
    snprintf(piece, sizeof piece, "%lu frame%s damaged", reader.damaged,
             reader.damaged == 1 ? "" : "s");
    add(piece);
  }
  if (missing) {
    snprintf(piece, sizeof piece, "%lu sample%s lost", missing, missing == 1 ? "" : "s");
    add(piece);
  }
  if (!*parts || !n) return 0;
  snprintf(out, n, "bridge: %s", parts);
  return strlen(out);
}

}  // namespace

extern const port_backend port_bridge = {
    .name = "bridge",
    .forms = "bridge:DEVICE",
    .help =
        "the USB bridge board on its serial device, /dev/ttyUSB0 or /dev/ttyACM0; unplugged, "
        "it ends the run as a hang-up does, status 129",
    .takes_paths = false,
    .hardware = false,
    .open = bridge_open,
    .write_data = bridge_write,
    .read_status = bridge_read,
    .close = bridge_close,
    .news = bridge_news,
    .scan = bridge_scan,
    .input_fd = input_fd,
    .input_take = take,
    .status = bridge_status,
};
