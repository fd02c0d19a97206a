// SPDX-License-Identifier: MIT
// The uinput device: one table per form says what each axis and button carries, its range and
// its neutral state; docs/input.md gives the reasons.  A sample costs one write of the values
// that changed and a SYN_REPORT, made in the shown listener, after the sample's last byte; the
// neutral state, once the glove has gone quiet, is written in a long wait.
#include "outputs/input/uinput.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "outputs/input/uinput_sys.h"
#include "platform/clock/clock.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/events/shown.h"

namespace {

int real_open(const char* path, int flags) {
  return ::open(path, flags);
}
int real_ioctl(int fd, unsigned long request, uintptr_t arg) {
  return ::ioctl(fd, request, arg);
}
ssize_t real_write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
int real_close(int fd) {
  return ::close(fd);
}
const uinput_syscalls real = {real_open, real_ioctl, real_write, real_close, "/dev/uinput"};
const uinput_syscalls* sys = &real;

// Where a value comes from: the shown sample's bytes 0..5, or the raw x and y as read.
enum source : uint8_t {
  shown_x,
  shown_y,
  z,
  byte3,
  byte4,
  code,
  raw_x,
  raw_y,
  pointer_x,
  pointer_y
};

struct axis {
  uint16_t abs;
  source from;
  int32_t min, max, neutral;
  bool stays;  // keeps its value when the glove stops answering
};

struct button {
  uint16_t key;
  int code;  // pressed while the control code is this; -1: any code but 0xFF and the others
};

struct form {
  const char* name;
  const char* device_name;
  uint16_t product;
  const axis* axes;
  int n_axes;
  const button* buttons;
  int n_buttons;
};

const axis joystick_axes[] = {
    {ABS_X, shown_x, -128, 127, 0, false},     {ABS_Y, shown_y, -128, 127, 0, false},
    {ABS_Z, z, -128, 127, 0, false},           {ABS_RX, raw_x, -128, 127, 0, false},
    {ABS_RY, raw_y, -128, 127, 0, false},      {ABS_RZ, byte3, 0, 255, 128, false},
    {ABS_THROTTLE, byte4, 0, 255, 128, false},
};
const button joystick_buttons[] = {{BTN_SOUTH, 4}, {BTN_EAST, 2}, {BTN_NORTH, 0}, {BTN_WEST, -1}};

const axis pointer_axes[] = {
    {ABS_X, pointer_x, 0, 255, 128, true},
    {ABS_Y, pointer_y, 0, 255, 128, true},
};
const button pointer_buttons[] = {{BTN_LEFT, 4}, {BTN_RIGHT, 2}, {BTN_MIDDLE, 0}};

constexpr uint16_t vendor = 0x676c;  // no registry for BUS_VIRTUAL: ours, kept stable
constexpr uint16_t version = 1;

const form forms[] = {
    {"joystick", "glovescope glove", 0x0001, joystick_axes, int(std::size(joystick_axes)),
     joystick_buttons, int(std::size(joystick_buttons))},
    {"pointer", "glovescope glove pointer", 0x0002, pointer_axes, int(std::size(pointer_axes)),
     pointer_buttons, int(std::size(pointer_buttons))},
};

constexpr int max_values = 12;
static_assert(std::size(joystick_axes) + std::size(joystick_buttons) <= max_values &&
              std::size(pointer_axes) + std::size(pointer_buttons) <= max_values);
// The input device's whole state.
struct uinput_state {
  const form* chosen = nullptr;
  int fd = -1;
  int32_t last[max_values] = {};  // what the device holds: axes, then buttons
  int8_t raw[2] = {};             // x and y of the sample being shown, before the filters
  bool moved = false;             // a sample has gone out since the device was last neutral
  bool neutral_due = false;       // the glove stopped answering: the next long wait writes neutral
  uint64_t shown_unit = 0, shown_wall_ns = 0;  // when the last sample went out
};
uinput_state device;

// The glove reports every 20 ms or so; once it has missed about five, it is taken as gone: a
// game must not keep a button held through the seconds before the mode command goes out again.
// Counted in delay units (at their length, 1 us when they have none) and on the wall clock,
// whichever passes first: a finished scenario's run sleeps without counting units.
constexpr uint64_t quiet_ns = 100000000;

int32_t value_of(const axis& a, const uint8_t* b) {
  switch (a.from) {
    case shown_x:
      return int8_t(b[0]);
    case shown_y:
      return int8_t(b[1]);
    case z:
      return int8_t(b[2]);
    case byte3:
      return b[3];
    case byte4:
      return b[4];
    case code:
      return b[5];
    case raw_x:
      return device.raw[0];
    case raw_y:
      return device.raw[1];
    case pointer_x:
      return int8_t(b[0]) + 128;
    case pointer_y:
      return 127 - int8_t(b[1]);  // the screen's top is the hand up
  }
  return 0;
}

bool pressed(const button& k, int c) {
  if (k.code >= 0) return c == k.code;
  if (c == 0xFF) return false;
  for (int i = 0; i < device.chosen->n_buttons; ++i)
    if (device.chosen->buttons[i].code == c) return false;
  return true;
}

// One write: the values that differ from what the device holds, and the frame's end.
void put(const int32_t* want) {
  input_event ev[max_values + 1];
  int n = 0;
  for (int i = 0; i < device.chosen->n_axes + device.chosen->n_buttons; ++i) {
    if (want[i] == device.last[i]) continue;
    bool is_axis = i < device.chosen->n_axes;
    ev[n] = {};
    ev[n].type = is_axis ? EV_ABS : EV_KEY;
    ev[n].code = is_axis ? device.chosen->axes[i].abs
                         : device.chosen->buttons[i - device.chosen->n_axes].key;
    ev[n].value = want[i];
    device.last[i] = want[i];
    ++n;
  }
  ev[n] = {};
  ev[n].type = EV_SYN;
  ev[n].code = SYN_REPORT;
  ++n;
  // A failed write loses one frame; the next sample says everything anew.
  if (sys->write(device.fd, ev, sizeof ev[0] * size_t(n)) != ssize_t(sizeof ev[0] * size_t(n)))
    for (int i = 0; i < max_values; ++i) device.last[i] = INT32_MIN;
}

void on_sample(const link_sample& s) {
  device.raw[0] = int8_t(s.bytes[0]);
  device.raw[1] = int8_t(s.bytes[1]);
}

void on_command(uint64_t) {
  if (device.moved) device.neutral_due = true;
}

void on_shown(const uint8_t* b) {
  int32_t want[max_values];
  for (int i = 0; i < device.chosen->n_axes; ++i) want[i] = value_of(device.chosen->axes[i], b);
  for (int i = 0; i < device.chosen->n_buttons; ++i)
    want[device.chosen->n_axes + i] = pressed(device.chosen->buttons[i], b[5]) ? 1 : 0;
  put(want);
  device.moved = true;
  device.neutral_due = false;
  device.shown_unit = clock_units();
  device.shown_wall_ns = clock_wall_ns();
}

// Whether the glove has been quiet long enough to let go; if not yet, the clock is asked to
// look again by then.
bool quiet_now() {
  uint32_t unit_ns = clock_unit_ns() ? clock_unit_ns() : 1000;
  uint64_t now = clock_wall_ns();
  if ((clock_units() - device.shown_unit) * unit_ns >= quiet_ns ||
      now - device.shown_wall_ns >= quiet_ns)
    return true;
  clock_wake_by(device.shown_wall_ns + quiet_ns);
  return false;
}

sample_listener raw_listener = {on_sample, nullptr, on_command, nullptr};
shown_listener listener = {on_shown, nullptr};

const form* form_named(const char* name) {
  for (const form& f : forms)
    if (!strcmp(f.name, name)) return &f;
  return nullptr;
}

bool fail(char* err, size_t errlen, const char* step, int e) {
  snprintf(err, errlen,
           "glovescope: --uinput: the kernel would not create the %s (%s: %s); uinput needs "
           "Linux 4.5 or later, and %s must be its device",
           device.chosen->name, step, strerror(e), sys->path);
  sys->close(device.fd);
  device.fd = -1;
  device.chosen = nullptr;
  return false;
}

}  // namespace

void uinput_set_syscalls(const uinput_syscalls* calls) {
  sys = calls ? calls : &real;
}

bool uinput_form_known(const char* form) {
  return form_named(form) != nullptr;
}

bool uinput_open(const char* name, char* err, size_t errlen) {
  device.chosen = form_named(name);
  if (!device.chosen) {
    snprintf(err, errlen, "glovescope: --uinput is %s, not '%s'", "joystick or pointer", name);
    return false;
  }
  device.fd = sys->open(sys->path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (device.fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO)
      snprintf(err, errlen,
               "glovescope: --uinput: no %s: the uinput module is not loaded (sudo modprobe "
               "uinput; the Debian package loads it at every boot, from "
               "/usr/lib/modules-load.d/glovescope.conf)",
               sys->path);
    else if (e == EACCES || e == EPERM)
      snprintf(err, errlen,
               "glovescope: --uinput: no permission to open %s: the Debian package's udev rule "
               "gives it to the user logged in at the machine's seat, no group (after installing, "
               "sudo udevadm trigger --name-match=uinput); a remote login or a service needs a "
               "rule of its own, docs/input.md",
               sys->path);
    else
      snprintf(err, errlen, "glovescope: --uinput: cannot open %s: %s", sys->path, strerror(e));
    device.chosen = nullptr;
    return false;
  }
  auto set = [](unsigned long request, uintptr_t arg) {
    return sys->ioctl(device.fd, request, arg) == 0;
  };
  if (!set(UI_SET_EVBIT, EV_SYN) || !set(UI_SET_EVBIT, EV_KEY) || !set(UI_SET_EVBIT, EV_ABS))
    return fail(err, errlen, "UI_SET_EVBIT", errno);
  for (int i = 0; i < device.chosen->n_buttons; ++i) {
    if (!set(UI_SET_KEYBIT, device.chosen->buttons[i].key))
      return fail(err, errlen, "UI_SET_KEYBIT", errno);
    device.last[device.chosen->n_axes + i] = 0;
  }
  for (int i = 0; i < device.chosen->n_axes; ++i) {
    const axis& a = device.chosen->axes[i];
    uinput_abs_setup s{};
    s.code = a.abs;
    s.absinfo.minimum = a.min;
    s.absinfo.maximum = a.max;
    s.absinfo.value = a.neutral;  // fuzz and flat 0: every step of the hand reaches the reader
    if (!set(UI_SET_ABSBIT, a.abs) || !set(UI_ABS_SETUP, reinterpret_cast<uintptr_t>(&s)))
      return fail(err, errlen, "UI_ABS_SETUP", errno);
    device.last[i] = a.neutral;
  }
  uinput_setup u{};
  u.id.bustype = BUS_VIRTUAL;
  u.id.vendor = vendor;
  u.id.product = device.chosen->product;
  u.id.version = version;
  snprintf(u.name, sizeof u.name, "%s", device.chosen->device_name);
  if (!set(UI_DEV_SETUP, reinterpret_cast<uintptr_t>(&u)))
    return fail(err, errlen, "UI_DEV_SETUP", errno);
  if (!set(UI_DEV_CREATE, 0)) return fail(err, errlen, "UI_DEV_CREATE", errno);
  device.moved = device.neutral_due = false;
  device.raw[0] = device.raw[1] = 0;
  decoder_listen(&raw_listener);
  shown_listen(&listener);
  return true;
}

void uinput_idle() {
  if (device.moved && !device.neutral_due && quiet_now()) device.neutral_due = true;
  if (!device.neutral_due) return;
  device.neutral_due = false;
  device.moved = false;
  int32_t want[max_values];
  for (int i = 0; i < device.chosen->n_axes; ++i)
    want[i] = device.chosen->axes[i].stays ? device.last[i] : device.chosen->axes[i].neutral;
  for (int i = 0; i < device.chosen->n_buttons; ++i) want[device.chosen->n_axes + i] = 0;
  put(want);
}

void uinput_close() {
  if (device.fd < 0) return;
  shown_unlisten(&listener);
  decoder_unlisten(&raw_listener);
  sys->ioctl(device.fd, UI_DEV_DESTROY, 0);
  sys->close(device.fd);
  device.fd = -1;
  device.chosen = nullptr;
}

void uinput_reset() {
  uinput_close();
  decoder_unlisten(&raw_listener);
  shown_unlisten(&listener);
  sys = &real;
  device = uinput_state{};
}
