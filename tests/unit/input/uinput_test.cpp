// SPDX-License-Identifier: MIT
// The input device against a stand-in for /dev/uinput: the device it asks the kernel for, the
// events of each sample (the values the screen shows, the raw x and y from the wire, one
// SYN_REPORT), the neutral state written in a long wait once the glove stops answering, and
// the line a user gets when the device cannot be had.  Each test starts from the decoder and
// the device as at load (tests/doubles/rooms.h).
#include "outputs/input/uinput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "glove/hires.h"
#include "outputs/input/uinput_sys.h"
#include "platform/clock/clock.h"
#include "platform/events/decoder.h"
#include "platform/events/shown.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

// The kernel's side: every call as a line, and the errors to give.
struct stand_in {
  std::vector<std::string> calls;
  std::vector<std::string> frames;  // each write, its events joined by blanks
  int open_errno = 0;
  std::map<unsigned long, int> fails;  // request -> errno
  int open_fds = 0;
} dev;

constexpr int the_fd = 9;

std::string code_name(int type, int code) {
  static const std::map<int, const char*> abs = {{ABS_X, "X"},
                                                 {ABS_Y, "Y"},
                                                 {ABS_Z, "Z"},
                                                 {ABS_RX, "RX"},
                                                 {ABS_RY, "RY"},
                                                 {ABS_RZ, "RZ"},
                                                 {ABS_THROTTLE, "THROTTLE"}};
  static const std::map<int, const char*> keys = {
      {BTN_SOUTH, "SOUTH"}, {BTN_EAST, "EAST"},   {BTN_NORTH, "NORTH"},  {BTN_WEST, "WEST"},
      {BTN_LEFT, "LEFT"},   {BTN_RIGHT, "RIGHT"}, {BTN_MIDDLE, "MIDDLE"}};
  const auto& names = type == EV_ABS ? abs : keys;
  auto it = names.find(code);
  return it == names.end() ? "?" + std::to_string(code) : it->second;
}

int fake_open(const char* path, int flags) {
  dev.calls.push_back(std::string("open ") + path +
                      ((flags & O_ACCMODE) == O_WRONLY && (flags & O_CLOEXEC) ? "" : " odd flags"));
  if (dev.open_errno) return errno = dev.open_errno, -1;
  ++dev.open_fds;
  return the_fd;
}

int fake_ioctl(int fd, unsigned long r, uintptr_t arg) {
  std::string c;
  if (r == UI_SET_EVBIT) {
    c = "evbit " + std::to_string(arg);
  } else if (r == UI_SET_KEYBIT) {
    c = "key " + code_name(EV_KEY, int(arg));
  } else if (r == UI_SET_ABSBIT) {
    c = "abs " + code_name(EV_ABS, int(arg));
  } else if (r == UI_ABS_SETUP) {
    auto* s = reinterpret_cast<const uinput_abs_setup*>(arg);
    c = "range " + code_name(EV_ABS, s->code) + " " + std::to_string(s->absinfo.minimum) + ".." +
        std::to_string(s->absinfo.maximum) + " at " + std::to_string(s->absinfo.value) + " fuzz " +
        std::to_string(s->absinfo.fuzz) + " flat " + std::to_string(s->absinfo.flat);
  } else if (r == UI_DEV_SETUP) {
    auto* u = reinterpret_cast<const uinput_setup*>(arg);
    char id[64];
    snprintf(id, sizeof id, "bus %#x %04x:%04x v%d", u->id.bustype, u->id.vendor, u->id.product,
             u->id.version);
    c = std::string("setup '") + u->name + "' " + id;
  } else if (r == UI_DEV_CREATE) {
    c = "create";
  } else if (r == UI_DEV_DESTROY) {
    c = "destroy";
  } else {
    c = "?";
  }
  if (fd != the_fd) c += " on a bad fd";
  dev.calls.push_back(c);
  auto f = dev.fails.find(r);
  if (f != dev.fails.end()) return errno = f->second, -1;
  return 0;
}

ssize_t fake_write(int fd, const void* buf, size_t n) {
  const auto* ev = static_cast<const input_event*>(buf);
  std::string f = fd == the_fd && n % sizeof *ev == 0 ? "" : "a bad write ";
  for (size_t i = 0; i < n / sizeof *ev; ++i) {
    if (i) f += " ";
    if (ev[i].type == EV_SYN)
      f += ev[i].code == SYN_REPORT ? "SYN" : "SYN?";
    else
      f += code_name(ev[i].type, ev[i].code) + "=" + std::to_string(ev[i].value);
  }
  dev.frames.push_back(f);
  dev.calls.push_back("write");
  return ssize_t(n);
}

int fake_close(int fd) {
  dev.calls.push_back(fd == the_fd ? "close" : "close a bad fd");
  --dev.open_fds;
  return 0;
}

const uinput_syscalls fake = {fake_open, fake_ioctl, fake_write, fake_close, "/dev/stand-in"};

std::string joined(const std::vector<std::string>& v, const char* sep = "\n") {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// The glove's samples on a scripted port, as the decoder sees them on the wire.
void start_glove(const std::vector<std::vector<uint8_t>>& samples) {
  dev = stand_in{};
  std::vector<uint8_t> bytes;
  for (auto s : samples) {
    s.insert(s.begin(), 0xa0);
    s.push_back(0x00);
    s.push_back(0x3f);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  use_scripted_port();
  script_readings(bits_of(bytes, 0x2f));
  decoder_start();
  uinput_set_syscalls(&fake);
}

// A sample read off the wire, then shown as the main loop shows it, with x and y filtered.
void read_and_show(int8_t shown_x, int8_t shown_y, const uint8_t* rest) {
  clock_wait(8000);
  for (int i = 0; i < 9; ++i) {
    if (i > 1) clock_wait(150);
    read_byte_by_hand();
  }
  uint8_t b[6] = {uint8_t(shown_x), uint8_t(shown_y), rest[0], rest[1], rest[2], rest[3]};
  sample_shown(b);
}

std::string open_form(const char* form) {
  char err[512] = "";
  return uinput_open(form, err, sizeof err) ? "" : err;
}

TEST(Uinput, TheJoystickIsOneVirtualDeviceMadeAtOpenAndDestroyedAtClose) {
  std::string out = in_fresh_rooms([] {
    start_glove({});
    std::string e = open_form("joystick");
    if (!e.empty()) return e;
    uinput_close();
    uinput_close();  // a second end finds nothing to take back
    return joined(dev.calls) + "\nopen " + std::to_string(dev.open_fds);
  });
  EXPECT_EQ(out,
            "open /dev/stand-in\n"
            "evbit 0\nevbit 1\nevbit 3\n"
            "key SOUTH\nkey EAST\nkey NORTH\nkey WEST\n"
            "abs X\nrange X -128..127 at 0 fuzz 0 flat 0\n"
            "abs Y\nrange Y -128..127 at 0 fuzz 0 flat 0\n"
            "abs Z\nrange Z -128..127 at 0 fuzz 0 flat 0\n"
            "abs RX\nrange RX -128..127 at 0 fuzz 0 flat 0\n"
            "abs RY\nrange RY -128..127 at 0 fuzz 0 flat 0\n"
            "abs RZ\nrange RZ 0..255 at 128 fuzz 0 flat 0\n"
            "abs THROTTLE\nrange THROTTLE 0..255 at 128 fuzz 0 flat 0\n"
            "setup 'glovescope glove' bus 0x6 676c:0001 v1\n"
            "create\n"
            "destroy\nclose\n"
            "open 0");
}

// x and y as shown (here unlike the raw ones, as after a glitch), the raw x and y, z, bytes 3
// and 4; only what changed is written, and every sample ends its frame, even an unchanged one.
TEST(Uinput, EachSampleIsOneFrameOfWhatChanged) {
  std::string out = in_fresh_rooms([] {
    start_glove({{0x10, 0xf0, 0x80, 0x12, 0xfe, 0xff},
                 {0x10, 0xf0, 0x80, 0x12, 0xfe, 0xff},
                 {0x11, 0xf0, 0x7f, 0x12, 0x80, 0x04}});
    std::string e = open_form("joystick");
    if (!e.empty()) return e;
    const uint8_t a[] = {0x80, 0x12, 0xfe, 0xff}, c[] = {0x7f, 0x12, 0x80, 0x04};
    read_and_show(14, -18, a);
    read_and_show(14, -18, a);
    read_and_show(15, -18, c);
    return joined(dev.frames);
  });
  EXPECT_EQ(out,
            "X=14 Y=-18 Z=-128 RX=16 RY=-16 RZ=18 THROTTLE=254 SYN\n"
            "SYN\n"
            "X=15 Z=127 RX=17 THROTTLE=128 SOUTH=1 SYN");
}

// The control code as buttons: the codes the program gives a meaning to (4, 2, 0) each have
// one, every other code but 0xFF (nothing pressed) the fourth.
TEST(Uinput, TheControlCodeIsAButtonForEachCodeThatMeansSomething) {
  struct {
    const char* form;
    uint8_t code;
    const char* want;
  } cases[] = {
      {"joystick", 0xff, ""},     {"joystick", 4, "SOUTH=1"}, {"joystick", 2, "EAST=1"},
      {"joystick", 0, "NORTH=1"}, {"joystick", 7, "WEST=1"},  {"joystick", 0xfe, "WEST=1"},
      {"pointer", 4, "LEFT=1"},   {"pointer", 2, "RIGHT=1"},  {"pointer", 0, "MIDDLE=1"},
      {"pointer", 7, ""},         {"pointer", 0xff, ""},
  };
  for (const auto& k : cases) {
    std::string out = in_fresh_rooms([&] {
      start_glove({{0, 0, 0, 0x80, 0x80, k.code}});
      std::string e = open_form(k.form);
      if (!e.empty()) return e;
      const uint8_t rest[] = {0, 0x80, 0x80, k.code};
      read_and_show(0, 0, rest);
      std::string f = dev.frames.at(0);
      if (!strcmp(k.form, "pointer")) f = f.substr(f.find(' ', f.find("Y=")) + 1);  // the buttons
      return f;
    });
    EXPECT_EQ(out, std::string(k.want) + (*k.want ? " SYN" : "SYN"))
        << k.form << " " << int(k.code);
  }
}

// The pointer: the whole screen for the whole range of x and y, the hand up at the top, as the
// position box moves; the three buttons as the window's mouse gives them.
TEST(Uinput, ThePointerCoversTheScreenAsTheBoxMoves) {
  std::string out = in_fresh_rooms([] {
    start_glove({{0x80, 0x7f, 0, 0, 0, 0xff}, {0x7f, 0x80, 0, 0, 0, 0x04}, {0, 0, 0, 0, 0, 0xff}});
    std::string e = open_form("pointer");
    if (!e.empty()) return e;
    const uint8_t none[] = {0, 0, 0, 0xff}, left[] = {0, 0, 0, 0x04};
    read_and_show(-128, 127, none);
    read_and_show(127, -128, left);
    read_and_show(0, 0, none);
    return joined(dev.frames);
  });
  EXPECT_EQ(out,
            "X=0 Y=0 SYN\n"
            "X=255 Y=255 LEFT=1 SYN\n"
            "X=128 Y=127 LEFT=0 SYN");
}

TEST(Uinput, ThePointerIsAnAbsoluteMouseAndNothingElse) {
  std::string out = in_fresh_rooms([] {
    start_glove({});
    std::string e = open_form("pointer");
    uinput_close();
    return e + joined(dev.calls);
  });
  EXPECT_EQ(out,
            "open /dev/stand-in\nevbit 0\nevbit 1\nevbit 3\n"
            "key LEFT\nkey RIGHT\nkey MIDDLE\n"
            "abs X\nrange X 0..255 at 128 fuzz 0 flat 0\n"
            "abs Y\nrange Y 0..255 at 128 fuzz 0 flat 0\n"
            "setup 'glovescope glove pointer' bus 0x6 676c:0002 v1\ncreate\ndestroy\nclose");
}

// The glove stops answering: the mode command is sent again.  Nothing is written while it goes
// out; the next long wait centres every axis and releases every button, once; the glove
// answering again is followed from the neutral state.
TEST(Uinput, WhenTheGloveStopsAnsweringTheNextLongWaitWritesTheNeutralState) {
  for (const char* form : {"joystick", "pointer"}) {
    std::string out = in_fresh_rooms([&] {
      start_glove({{0x20, 0xe0, 0x05, 0x01, 0x02, 0x02}, {0x20, 0xe0, 0x05, 0x01, 0x02, 0x02}});
      std::string e = open_form(form);
      if (!e.empty()) return e;
      Hires();  // the first command: nothing has moved yet
      uinput_idle();
      const uint8_t rest[] = {0x05, 0x01, 0x02, 0x02};
      read_and_show(30, -30, rest);
      size_t before = dev.frames.size();
      Hires();
      if (dev.frames.size() != before) return std::string("written during the mode command");
      uinput_idle();
      uinput_idle();
      Hires();  // still not answering: already neutral
      uinput_idle();
      read_and_show(30, -30, rest);
      return joined(dev.frames);
    });
    if (!strcmp(form, "joystick"))
      EXPECT_EQ(out,
                "X=30 Y=-30 Z=5 RX=32 RY=-32 RZ=1 THROTTLE=2 EAST=1 SYN\n"
                "X=0 Y=0 Z=0 RX=0 RY=0 RZ=128 THROTTLE=128 EAST=0 SYN\n"
                "X=30 Y=-30 Z=5 RX=32 RY=-32 RZ=1 THROTTLE=2 EAST=1 SYN");
    else  // the desktop pointer stays where the hand left it
      EXPECT_EQ(out,
                "X=158 Y=157 RIGHT=1 SYN\n"
                "RIGHT=0 SYN\n"
                "RIGHT=1 SYN");
  }
}

// The glove goes quiet with a button held (six samples with code 4, then nothing): no mode
// command has gone out yet, but once about 100 ms of the link have passed without a sample the
// next long wait lets go, not before; both forms release their buttons then.
TEST(Uinput, AGloveQuietForAFewReportsLetsGoAtTheNextLongWait) {
  for (const char* form : {"joystick", "pointer"}) {
    std::string out = in_fresh_rooms([&] {
      std::vector<std::vector<uint8_t>> six(6, {0x20, 0xe0, 0x05, 0x01, 0x02, 0x04});
      start_glove(six);
      std::string e = open_form(form);
      if (!e.empty()) return e;
      const uint8_t rest[] = {0x05, 0x01, 0x02, 0x04};
      for (int i = 0; i < 6; ++i) {
        read_and_show(int8_t(10 + i), -10, rest);
        uinput_idle();
      }
      size_t held = dev.frames.size();
      uint64_t last = clock_units();
      for (int poll = 0; poll < 40; ++poll) {
        clock_wait(8000);  // a poll's wait that finds no header
        uinput_idle();
        if (dev.frames.size() == held) continue;
        uint64_t after = clock_units() - last;
        if (after < 100000) return "let go after only " + std::to_string(after) + " units";
        if (after >= 100000 + 8000) return "let go a wait late, after " + std::to_string(after);
        return dev.frames.back();
      }
      return std::string("still held after 40 polls");
    });
    EXPECT_EQ(out, !strcmp(form, "joystick")
                       ? "X=0 Y=0 Z=0 RX=0 RY=0 RZ=128 THROTTLE=128 SOUTH=0 SYN"
                       : "LEFT=0 SYN")
        << form;
  }
}

// What a user meets when the device cannot be had: one line with the way out, nothing left
// open, nothing listening.
TEST(Uinput, ADeviceThatCannotBeHadIsOneLineWithTheWayOut) {
  struct {
    int open_errno;
    unsigned long failing;
    const char* want;
  } cases[] = {
      {ENOENT, 0,
       "glovescope: --uinput: no /dev/stand-in: the uinput module is not loaded (sudo modprobe "
       "uinput; the Debian package loads it at every boot, from "
       "/usr/lib/modules-load.d/glovescope.conf)"},
      {ENODEV, 0, "glovescope: --uinput: no /dev/stand-in: the uinput module is not loaded"},
      {EACCES, 0,
       "glovescope: --uinput: no permission to open /dev/stand-in: the Debian package's udev "
       "rule gives it to the user logged in at the machine's seat, no group (after installing, "
       "sudo udevadm trigger --name-match=uinput); a remote login or a service needs a rule of "
       "its own, docs/input.md"},
      {EMFILE, 0, "glovescope: --uinput: cannot open /dev/stand-in: Too many open files"},
      {0, UI_DEV_SETUP,
       "glovescope: --uinput: the kernel would not create the joystick (UI_DEV_SETUP: Invalid "
       "argument); uinput needs Linux 4.5 or later, and /dev/stand-in must be its device"},
      {0, UI_DEV_CREATE,
       "glovescope: --uinput: the kernel would not create the joystick (UI_DEV_CREATE: Invalid"},
      {0, UI_SET_EVBIT,
       "glovescope: --uinput: the kernel would not create the joystick (UI_SET_EVBIT: Invalid"},
  };
  for (const auto& k : cases) {
    std::string out = in_fresh_rooms([&] {
      start_glove({{1, 2, 3, 4, 5, 6}});
      dev.open_errno = k.open_errno;
      if (k.failing) dev.fails[k.failing] = EINVAL;
      std::string e = open_form("joystick");
      const uint8_t rest[] = {3, 4, 5, 6};
      read_and_show(1, 2, rest);
      uinput_idle();
      uinput_close();
      return e + " | open " + std::to_string(dev.open_fds) + ", frames " +
             std::to_string(dev.frames.size());
    });
    EXPECT_EQ(out.rfind(k.want, 0), 0u) << out;
    EXPECT_NE(out.find(" | open 0, frames 0"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 0) << out;
  }
}

}  // namespace
