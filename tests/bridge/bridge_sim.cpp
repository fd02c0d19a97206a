// SPDX-License-Identifier: MIT
// The bridge board with no board: the firmware's ELF run by simavr as an ATmega328P at 16 MHz,
// the glove model (platform/port/glove_model) on PB0, PB1 and PB2, timed by the simulated cycle
// count, and USART0 joined to a pseudo-terminal, all paced to the wall clock, so that the
// program opens the pseudo-terminal as it would the board's USB serial device.
//
// It checks the board's wire as it runs (platform/wire.h): every latch pulse at least its
// length, the pause between a sample's bytes, the polls' spacing, the mode command's hold, its
// bytes and its own waits, clock pulses about a unit wide, no byte transfer stretched, the
// lines starting idle and the data line an input with its pull-up on.  At the end it says what it
// measured, on standard error, and exits 1 if any of it was wrong.
//
// Usage: bridge_sim ELF [--scenario FILE] [--link PATH] [--seconds S] [--drop-every N]
//          [--corrupt-every N] [--faults-from MS] [--reset-at MS] [--fast] [--chatter]
//          [--wait-open] [--line-noise PER-MILLE] [--samples-to FILE]
// It prints "pty PATH" on standard output once the pseudo-terminal is ready, and runs until
// --seconds of the board's time have passed, or until SIGTERM or SIGINT.
#include <avr_ioport.h>
#include <avr_uart.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_irq.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port/glove_model.h"
#include "platform/wire.h"
#include "sim/motion.h"
#include "sim/scenario.h"

namespace {

constexpr uint64_t hz = 16000000;
constexpr uint64_t unit = hz / 1000000;  // cycles in a delay unit (1 us)
constexpr uint8_t pb_clock = 1 << 0, pb_latch = 1 << 1, pb_data = 1 << 2;
constexpr uint16_t portb_addr = 0x25, ddrb_addr = 0x24;  // in the data space
// The polling cycle's wait between polls (driver/poll.cpp), which the wire shows between a
// poll that found no header and the next.
constexpr uint64_t poll_wait_units = 8000;
// The mode command's own waits (glove/hires.cpp), as the wire shows them: after its opening
// pulses, between its bits and its bytes, the latch held after its last bit, the lines at rest
// after it.
constexpr uint64_t command_opening_wait = 16950, command_bit_wait = 6, command_byte_wait = 6 + 150,
                   command_closing_hold = 6 + 150 + 1090, command_settle = 2 * 30000;
// Inside a byte transfer the accesses follow one another a unit apart, and no two edges have
// more than two accesses between them: a step longer than this is a transfer stretched.
constexpr uint64_t stretch_cycles = 4 * unit;

avr_t* avr;
volatile sig_atomic_t stop;
FILE* samples_out;  // --samples-to: each sample as the board read it off the wire

// The fault-free figures and faults of the wire.
struct wire_check {
  uint8_t lines = 0;  // clock and latch as the board drives them (an input pin drives nothing)
  uint64_t changed_at = 0;
  bool started = false;  // the board has driven the lines once
  // A byte transfer: from the latch's rise to the eighth clock rise after its fall.
  bool in_byte = false;
  bool loaded = false;  // the latch has fallen: the bits follow
  int rises = 0;
  uint8_t value = 0;
  uint64_t byte_began = 0, last_edge = 0, byte_ended = 0, byte_gap = 0;
  int sample_pos = 0;  // bytes of a sample read so far, after its header
  uint8_t sample[sample_bytes] = {};
  bool poll_failed = false;   // the last byte was a poll that found no header
  bool after_failed = false;  // this transfer follows one
  uint64_t gap_before = 0;
  uint64_t clock_fell = 0;
  bool clock_fell_seen = false;  // since the board started
  // The mode command: both lines high for command_hold and more, then 56 bits.
  bool in_command = false;
  int command_bits = 0;
  uint64_t command_got = 0;
  // Figures, in cycles.
  uint64_t bytes = 0, samples = 0, commands = 0;
  uint64_t min_latch = UINT64_MAX, min_clock = UINT64_MAX, max_clock = 0;
  uint64_t min_pause = UINT64_MAX, min_poll = UINT64_MAX, min_hold = UINT64_MAX;
  uint64_t max_transfer = 0, max_gap = 0;
  uint64_t faults = 0;
  // The mode command's waits.
  uint64_t last_rise = 0;     // the last clock rise of a transfer
  bool opening_seen = false;  // the command's opening pulses, just now
  uint64_t opening_end = 0;
  uint64_t last_bit = 0;  // the last command bit's clock fall
  bool closing = false;   // the command's bits are over; its latch still high
  bool settling = false;  // the command is over: the lines rest
  uint64_t closed_at = 0;
  uint64_t min_opening = UINT64_MAX, min_bit = UINT64_MAX, min_byte = UINT64_MAX;
  uint64_t min_closing = UINT64_MAX, min_settle = UINT64_MAX;
};
wire_check wc;

void fault(const char* what, uint64_t cycles) {
  if (++wc.faults <= 20)
    fprintf(stderr, "bridge_sim: at %.3f ms: %s (%.3f us)\n", double(avr->cycle) / (hz / 1000),
            what, double(cycles) / unit);
}

// The level the glove puts on the data line, as the board will read it next.
uint8_t data_level = 1;
avr_irq_t* data_irq;

// The glove drives the line, whatever the pin's pull-up says: simavr gives an input pin the
// "external" level at every port write, and the pull-up's only where there is none.
// Noise on the line: each level the glove presents is flipped with this chance in a thousand,
// so that some readings come out wrong wherever they fall.
unsigned line_noise;
uint32_t noise_rng = 0x2545F491u;

void present(uint64_t now_units) {
  uint8_t s = glove_read(now_units);
  data_level = (s & glove_status_data) ? 1 : 0;
  if (line_noise) {
    noise_rng ^= noise_rng << 13;
    noise_rng ^= noise_rng >> 17;
    noise_rng ^= noise_rng << 5;
    if (noise_rng % 1000 < line_noise) data_level ^= 1;
  }
  avr_ioport_external_t e;
  e.name = 'B';
  e.mask = pb_data;
  e.value = data_level ? pb_data : 0;
  avr_ioctl(avr, AVR_IOCTL_IOPORT_SET_EXTERNAL('B'), &e);
  avr_raise_irq(data_irq, data_level);
}

// The mode command opens with a latch pulse and four clock pulses, 6 units apart: no byte.
constexpr int opening_pulses = 4;

void end_byte(uint64_t t) {
  wc.in_byte = false;
  wc.byte_ended = t;
  ++wc.bytes;
  if (t - wc.byte_began > wc.max_transfer) wc.max_transfer = t - wc.byte_began;
  if (wc.byte_gap > wc.max_gap) wc.max_gap = wc.byte_gap;
  if (wc.byte_gap > stretch_cycles) fault("a byte transfer stretched", wc.byte_gap);
  // Only a whole byte is a poll: the mode command's opening follows a failed poll at once.
  if (wc.after_failed) {
    if (wc.gap_before < wc.min_poll) wc.min_poll = wc.gap_before;
    if (wc.gap_before < poll_wait_units * unit)
      fault("polls closer than the polling cycle's wait", wc.gap_before);
  }
  if (wc.sample_pos > 0) {
    if (wc.sample_pos <= sample_bytes) wc.sample[wc.sample_pos - 1] = wc.value;
    if (++wc.sample_pos > sample_bytes + trailing_bytes) {
      wc.sample_pos = 0;
      ++wc.samples;
      if (samples_out) {
        const uint8_t* b = wc.sample;
        fprintf(samples_out, "sample %d %d %d %u %u %u\n", int8_t(b[0]), int8_t(b[1]), int8_t(b[2]),
                b[3], b[4], b[5]);
      }
    }
    wc.poll_failed = false;
  } else if (wc.value == header_byte) {
    wc.sample_pos = 1;
    wc.poll_failed = false;
  } else {
    wc.poll_failed = true;
  }
}

// A transfer that stops before its eighth clock pulse is the mode command's opening, or a
// fault.
void abandon_byte() {
  if (!wc.in_byte) return;
  wc.in_byte = false;
  if (!(wc.loaded && wc.rises == opening_pulses)) fault("a byte transfer cut short", 0);
  wc.opening_seen = wc.loaded && wc.rises == opening_pulses;
  wc.opening_end = wc.last_rise;
  wc.sample_pos = 0;
  wc.poll_failed = false;
}

void begin_byte(uint64_t t) {
  abandon_byte();
  if (wc.sample_pos > 1) {
    uint64_t pause = t - wc.byte_ended;
    if (pause < wc.min_pause) wc.min_pause = pause;
    if (pause < byte_pause * unit)
      fault("pause between a sample's bytes shorter than its length", pause);
  }
  wc.after_failed = wc.poll_failed;
  wc.gap_before = t - wc.byte_ended;
  wc.poll_failed = false;
  wc.in_byte = true;
  wc.loaded = false;
  wc.rises = 0;
  wc.value = 0;
  wc.byte_gap = 0;
  wc.byte_began = wc.last_edge = t;
}

// A wait of the command shorter than its length.
void command_wait(uint64_t got, uint64_t units, uint64_t& least, const char* what) {
  if (got < least) least = got;
  if (got < units * unit) fault(what, got);
}

void end_command(uint64_t t) {
  wc.in_command = false;
  wc.closing = true;
  wc.last_bit = t;
  ++wc.commands;
  uint64_t want = 0;
  for (uint8_t b : mode_command_bytes) want = want << 8 | b;
  if (wc.command_got != want) fault("the mode command's bytes are not the command", 0);
}

// The lines as the board drives them changed at cycle t.
void lines_changed(uint8_t now_lines, uint64_t t) {
  uint8_t before = wc.lines;
  wc.lines = now_lines;
  uint64_t held = t - wc.changed_at;
  wc.changed_at = t;
  uint8_t rose = now_lines & ~before, fell = before & ~now_lines;
  bool both_high = before == (clock_line | latch_line);

  // Inside a transfer, the steps after the latch pulse: the longest is the transfer's stretch.
  if (wc.in_byte && wc.loaded && t - wc.last_edge > wc.byte_gap) wc.byte_gap = t - wc.last_edge;
  wc.last_edge = t;

  if (fell & clock_line) {
    wc.clock_fell = t;
    wc.clock_fell_seen = true;
  }
  if ((rose & clock_line) && wc.clock_fell_seen) {
    uint64_t w = t - wc.clock_fell;
    if (w < wc.min_clock) wc.min_clock = w;
    if (w > wc.max_clock) wc.max_clock = w;
    if (w < unit || w > 2 * unit) fault("a clock pulse not about a unit wide", w);
  }

  // After the command's last bit the latch stays high, then the lines rest.
  if (wc.closing && (fell & latch_line)) {
    command_wait(t - wc.last_bit, command_closing_hold, wc.min_closing,
                 "the mode command's closing hold shorter than its length");
    wc.closing = false;
    wc.settling = true;
    wc.closed_at = t;
  } else if (wc.settling) {
    command_wait(t - wc.closed_at, command_settle, wc.min_settle,
                 "the lines rest after the mode command shorter than its waits");
    wc.settling = false;
  }

  // A hold of both lines high this long opens the mode command.
  if (!wc.in_command && both_high && held >= command_hold * unit) {
    wc.in_byte = false;  // the latch's rise began the command's hold, no byte
    if (wc.opening_seen)
      command_wait(t - held - wc.opening_end, command_opening_wait, wc.min_opening,
                   "the mode command's opening wait shorter than its length");
    wc.opening_seen = false;
    if (held < wc.min_hold) wc.min_hold = held;
    wc.in_command = true;
    wc.sample_pos = 0;
    wc.poll_failed = false;
    wc.command_bits = 0;
    wc.command_got = 0;
  }
  if (wc.in_command) {
    if (fell & clock_line) {
      wc.command_got = wc.command_got << 1 | ((now_lines & latch_line) ? 1 : 0);
      if (wc.command_bits > 0) {
        bool new_byte = wc.command_bits % 8 == 0;
        command_wait(t - wc.last_bit, new_byte ? command_byte_wait : command_bit_wait,
                     new_byte ? wc.min_byte : wc.min_bit,
                     new_byte ? "the mode command's bytes closer than its pause"
                              : "the mode command's bits closer than their wait");
      }
      wc.last_bit = t;
      if (++wc.command_bits == 8 * int(sizeof mode_command_bytes)) end_command(t);
    }
    return;
  }

  if ((rose & latch_line) && (now_lines & clock_line)) {
    begin_byte(t);
    return;
  }
  if (!wc.in_byte) return;
  if ((fell & latch_line) && (now_lines & clock_line)) {
    if (held < wc.min_latch) wc.min_latch = held;
    if (held < latch_units * unit) fault("a latch pulse shorter than its length", held);
    wc.loaded = true;
    wc.value = data_level;  // the first reading: the byte's top bit
    return;
  }
  if (wc.loaded && (rose & clock_line)) {
    wc.last_rise = t;
    if (++wc.rises < byte_bits) wc.value = uint8_t(wc.value << 1 | data_level);
    if (wc.rises == byte_bits) end_byte(t);
  }
}

uint8_t port_v, ddr_v;  // PORTB and DDRB as last written

uint8_t driven() {
  uint8_t v = 0;
  if ((ddr_v & pb_clock) && (port_v & pb_clock)) v |= clock_line;
  if ((ddr_v & pb_latch) && (port_v & pb_latch)) v |= latch_line;
  return v;
}

// PORTB or DDRB written: the glove hears the lines when they change, and the board's data pin
// must stay an input with its pull-up on once the board has set its lines up.
void lines_update() {
  if (ddr_v & (pb_clock | pb_latch)) {
    if (!wc.started) {
      wc.started = true;
      if (driven() != idle_level) fault("the lines do not start at the idle level", 0);
    }
    static bool said;
    if (!said && ((ddr_v & pb_data) || !(port_v & pb_data))) {
      said = true;
      fault("the data line is no input with its pull-up on", 0);
    }
  }
  uint8_t v = driven();
  if (v == wc.lines) return;
  uint64_t t = avr->cycle;
  glove_write(v, t / unit);
  present(t / unit);
  lines_changed(v, t);
}
void on_port(avr_irq_t*, uint32_t value, void*) {
  port_v = uint8_t(value);
  lines_update();
}
void on_ddr(avr_irq_t*, uint32_t value, void*) {
  ddr_v = uint8_t(value);
  lines_update();
}

// The serial line, board to PC: what the board sends goes to the pseudo-terminal, but for the
// bytes dropped or corrupted on the way when the test asks for it.
int master = -1;
uint8_t outq[1 << 16];
size_t outn;
uint64_t sent, dropped, corrupted, unread;
uint64_t drop_every, corrupt_every, faults_from_cycle;
uint32_t fault_rng = 0x1234567u;

void on_uart_out(avr_irq_t*, uint32_t value, void*) {
  uint8_t b = uint8_t(value);
  ++sent;
  if (avr->cycle >= faults_from_cycle) {
    if (drop_every && sent % drop_every == 0) {
      ++dropped;
      return;
    }
    if (corrupt_every && sent % corrupt_every == 0) {
      fault_rng ^= fault_rng << 13;
      fault_rng ^= fault_rng >> 17;
      fault_rng ^= fault_rng << 5;
      uint8_t flip = uint8_t(fault_rng) | 1;  // never the byte itself
      b ^= flip;
      ++corrupted;
    }
  }
  if (outn < sizeof outq) outq[outn++] = b;
}

// Written as the pseudo-terminal takes it; what a reader leaves unread past its buffer is lost,
// as a USB serial chip loses what the PC does not collect.
void flush_out() {
  if (outn == 0) return;
  ssize_t w = write(master, outq, outn);
  if (w < 0) {
    if (errno == EAGAIN || errno == EIO) {
      unread += outn;
      outn = 0;
    }
    return;
  }
  memmove(outq, outq + w, outn - size_t(w));
  outn -= size_t(w);
}

avr_irq_t* uart_in;
void pump_in() {
  uint8_t buf[64];
  ssize_t n = read(master, buf, sizeof buf);
  for (ssize_t i = 0; i < n; ++i) avr_raise_irq(uart_in, buf[i]);
}

uint64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void on_signal(int) {
  stop = 1;
}

double us(uint64_t cycles) {
  return cycles == UINT64_MAX ? -1.0 : double(cycles) / unit;
}

int usage() {
  fprintf(stderr,
          "usage: bridge_sim ELF [--scenario FILE] [--link PATH] [--seconds S] [--drop-every N]\n"
          "         [--corrupt-every N] [--faults-from MS] [--reset-at MS] [--fast] [--chatter]\n"
          "         [--wait-open] [--line-noise PER-MILLE] [--samples-to FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* elf = argv[1];
  const char* scenario = nullptr;
  const char* link = nullptr;
  double seconds = 0;
  double faults_from_ms = 0, reset_at_ms = -1;
  bool fast = false;
  // Bytes from the PC that ask nothing, five every half millisecond, so that the board's
  // receive interrupt comes at every moment of its work, inside transfers too if it may.
  bool chatter = false;
  // The board held in reset until a program opens the pseudo-terminal, as an Uno is reset
  // when its device is opened.
  bool wait_open = false;
  const char* samples_path = nullptr;
  for (int i = 2; i < argc; ++i) {
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) exit(usage());
      return argv[++i];
    };
    if (!strcmp(argv[i], "--scenario"))
      scenario = value();
    else if (!strcmp(argv[i], "--link"))
      link = value();
    else if (!strcmp(argv[i], "--seconds"))
      seconds = atof(value());
    else if (!strcmp(argv[i], "--drop-every"))
      drop_every = strtoull(value(), nullptr, 10);
    else if (!strcmp(argv[i], "--corrupt-every"))
      corrupt_every = strtoull(value(), nullptr, 10);
    else if (!strcmp(argv[i], "--faults-from"))
      faults_from_ms = atof(value());
    else if (!strcmp(argv[i], "--reset-at"))
      reset_at_ms = atof(value());
    else if (!strcmp(argv[i], "--fast"))
      fast = true;  // not paced: as fast as simavr goes
    else if (!strcmp(argv[i], "--chatter"))
      chatter = true;
    else if (!strcmp(argv[i], "--wait-open"))
      wait_open = true;
    else if (!strcmp(argv[i], "--line-noise"))
      line_noise = unsigned(atoi(value()));
    else if (!strcmp(argv[i], "--samples-to"))
      samples_path = value();
    else
      return usage();
  }
  faults_from_cycle = uint64_t(faults_from_ms * (hz / 1000));
  uint64_t reset_cycle = reset_at_ms < 0 ? UINT64_MAX : uint64_t(reset_at_ms * (hz / 1000));
  uint64_t end_cycle = seconds > 0 ? uint64_t(seconds * hz) : UINT64_MAX;

  if (samples_path && !(samples_out = fopen(samples_path, "w"))) {
    perror("bridge_sim: --samples-to");
    return 2;
  }
  char err[512];
  if (scenario && scenario_load(scenario, err, sizeof err) != 0) {
    fprintf(stderr, "%s\n", err);
    return 2;
  }

  // simavr tells what it loaded on standard output, which is the pseudo-terminal's line here.
  fflush(stdout);
  int saved_out = dup(1);
  dup2(2, 1);
  elf_firmware_t fw;
  memset(&fw, 0, sizeof fw);
  if (elf_read_firmware(elf, &fw) != 0) {
    fprintf(stderr, "bridge_sim: cannot read the firmware %s\n", elf);
    return 2;
  }
  avr = avr_make_mcu_by_name("atmega328p");
  if (!avr) return 2;
  avr_init(avr);
  avr->log = 0;
  avr_load_firmware(avr, &fw);
  avr->frequency = hz;
  fflush(stdout);
  dup2(saved_out, 1);
  close(saved_out);

  // The pseudo-terminal, raw from the start so that nothing the board sends is echoed back
  // to it before the program sets it up; a slave end held open so that the master end never
  // fails while no program has it open.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("bridge_sim: posix_openpt");
    return 2;
  }
  const char* slave_path = ptsname(master);
  int slave = open(slave_path, O_RDWR | O_NOCTTY);
  termios tio;
  if (slave < 0 || tcgetattr(slave, &tio) != 0) {
    perror("bridge_sim: the pseudo-terminal");
    return 2;
  }
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  if (link) {
    unlink(link);
    if (symlink(slave_path, link) != 0) {
      perror("bridge_sim: symlink");
      return 2;
    }
  }

  // The glove on the port pins: PORTB and DDRB writes tell it the lines; PB2 carries its data.
  data_irq = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2);
  avr_irq_t* port_irq = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_REG_PORT);
  avr_irq_t* ddr_irq = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_DIRECTION_ALL);
  avr_irq_register_notify(port_irq, on_port, nullptr);
  avr_irq_register_notify(ddr_irq, on_ddr, nullptr);
  glove_reset(scenario ? scenario_source(0) : motion_source(0), 0);
  present(0);

  uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~uint32_t(AVR_UART_FLAG_STDIO);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          on_uart_out, nullptr);
  uart_in = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);

  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  signal(SIGPIPE, SIG_IGN);
  printf("pty %s\n", slave_path);
  fflush(stdout);
  if (wait_open) {
    // The master end hangs up while no slave end is open: ours goes, and the program's comes.
    close(slave);
    slave = -1;
    for (;;) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 10) >= 0 && !(p.revents & POLLHUP)) break;
      if (stop) break;
    }
  }

  // Paced to the wall clock every simulated half millisecond.
  const uint64_t slice = hz / 2000;
  uint64_t wall0 = wall_ns(), late_ns = 0;
  int rc = 0;
  while (!stop && avr->cycle < end_cycle) {
    uint64_t until = avr->cycle + slice;
    while (avr->cycle < until) {
      int state = avr_run(avr);
      if (state == cpu_Done || state == cpu_Crashed) {
        fprintf(stderr, "bridge_sim: the board stopped (state %d)\n", state);
        stop = 1;
        rc = 1;
        break;
      }
      if (avr->cycle >= reset_cycle) {
        reset_cycle = UINT64_MAX;
        fprintf(stderr, "bridge_sim: the board reset at %.1f ms\n", reset_at_ms);
        avr_reset(avr);
        // The pins are inputs again and the lines fall.  simavr keeps its last values of the
        // port's signals, and tells of a new one only when it differs: they are said anew.
        avr_raise_irq(ddr_irq, 0);
        avr_raise_irq(port_irq, 0);
        // The board starts afresh; so does what the check knows of its transfers.
        wc.started = wc.in_byte = wc.in_command = wc.clock_fell_seen = wc.poll_failed = false;
        wc.opening_seen = wc.closing = wc.settling = false;
        wc.sample_pos = 0;
      }
    }
    flush_out();
    pump_in();
    if (chatter)
      for (int i = 0; i < 5; ++i) avr_raise_irq(uart_in, 0x00);
    if (fast) continue;
    uint64_t sim_ns = avr->cycle * 1000 / (hz / 1000000);
    uint64_t wall = wall_ns() - wall0;
    if (sim_ns > wall) {
      timespec ts = {time_t((sim_ns - wall) / 1000000000u), long((sim_ns - wall) % 1000000000u)};
      nanosleep(&ts, nullptr);
    } else if (wall - sim_ns > late_ns) {
      late_ns = wall - sim_ns;
    }
  }
  flush_out();

  fprintf(stderr,
          "bridge_sim: %.3f s of the board: %llu bytes read, %llu samples, %llu mode commands\n"
          "bridge_sim: shortest latch pulse %.2f us, clock pulses %.2f to %.2f us, shortest pause "
          "between a sample's bytes %.2f us, polls %.2f us apart at least, the mode command's "
          "hold %.2f us, the longest byte transfer %.2f us (longest step inside %.2f us)\n"
          "bridge_sim: the mode command's waits at the shortest: after its opening %.2f us, "
          "between bits %.2f us, between bytes %.2f us, its closing hold %.2f us, the rest after "
          "it %.2f us\n"
          "bridge_sim: serial: %llu bytes sent, %llu dropped, %llu corrupted, %llu unread; "
          "%.1f ms behind the wall clock at most\n"
          "bridge_sim: %llu wire faults\n",
          double(avr->cycle) / hz, (unsigned long long)wc.bytes, (unsigned long long)wc.samples,
          (unsigned long long)wc.commands, us(wc.min_latch), us(wc.min_clock), us(wc.max_clock),
          us(wc.min_pause), us(wc.min_poll), us(wc.min_hold), us(wc.max_transfer), us(wc.max_gap),
          us(wc.min_opening), us(wc.min_bit), us(wc.min_byte), us(wc.min_closing),
          us(wc.min_settle), (unsigned long long)sent, (unsigned long long)dropped,
          (unsigned long long)corrupted, (unsigned long long)unread, double(late_ns) / 1e6,
          (unsigned long long)wc.faults);
  if (link) unlink(link);
  if (slave >= 0) close(slave);
  close(master);
  if (samples_out) fclose(samples_out);
  avr_terminate(avr);
  free(fw.flash);
  free(fw.eeprom);
  free(fw.fuse);
  free(fw.lockbits);
  for (uint32_t i = 0; i < fw.symbolcount; ++i) free(fw.symbol[i]);
  free(fw.symbol);
  return wc.faults ? 1 : rc;
}
