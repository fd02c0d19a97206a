// SPDX-License-Identifier: MIT
// The port and the delay unit on the board.  The clock line is PB0 (D8), the latch line PB1
// (D9), the data line from the glove PB2 (D10).  Each port access takes one delay unit, as an
// access did on the machine the glove was made for, and every wait is measured on timer 1, so
// that no compiler can make a wait shorter.  Interrupts go off at every port access and come
// back in the first wait longer than a latch pulse: a byte transfer (a latch pulse, eight
// readings and clock pulses) runs with them off, and the serial line's interrupts run in the
// pauses between bytes and in the long waits.
#include "firmware/board.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "platform/clock.h"
#include "platform/port.h"
#include "platform/wire.h"

namespace {

constexpr uint8_t clock_pin = _BV(PB0);
constexpr uint8_t latch_pin = _BV(PB1);
constexpr uint8_t data_pin = _BV(PB2);
constexpr uint16_t access_ticks = board_ticks_per_unit;

uint32_t ticks;       // board_ticks, brought up to date at each look at the timer
uint16_t last_count;  // the timer as last looked at
uint16_t access_at;   // the timer at the last port access
bool read_since_wait;
uint16_t failed_polls;
void (*idle_hook)();

// The timer wraps every 4 ms; it is looked at far more often than that.  No interrupt touches
// a 16-bit timer register, so reading it with interrupts on is safe.
uint32_t now() {
  uint16_t t = TCNT1;
  ticks += static_cast<uint16_t>(t - last_count);
  last_count = t;
  return ticks;
}

// An access begins a delay unit after the one before began.
inline __attribute__((always_inline)) void pace() {
  uint16_t t;
  do {
    t = TCNT1;
  } while (static_cast<uint16_t>(t - access_at) < access_ticks);
  access_at = t;
}

}  // namespace

void board_start() {
  cli();
  PORTB = clock_pin | data_pin;  // clock high, latch low, the data line's pull-up on
  DDRB = clock_pin | latch_pin;
  TCCR1A = 0;
  TCCR1B = _BV(CS10);  // the CPU clock, undivided: 16 ticks a unit
  last_count = access_at = TCNT1;
}

uint32_t board_ticks() {
  return now();
}

void board_set_idle(void (*idle)()) {
  idle_hook = idle;
}

uint16_t board_failed_polls() {
  return failed_polls;
}

void board_answered() {
  failed_polls = 0;
  read_since_wait = false;
}

void port_write(uint16_t addr, uint8_t value) {
  if (addr != port_data_reg) return;
  cli();
  pace();
  uint8_t out = data_pin;
  if (value & clock_line) out |= clock_pin;
  if (value & latch_line) out |= latch_pin;
  PORTB = out;
}

uint8_t port_read(uint16_t addr) {
  if (addr != port_status_reg) return 0;
  cli();
  pace();
  uint8_t v = (PINB & data_pin) ? data_line : 0;
  read_since_wait = true;
  return v;
}

// At least `units` units from the call: the timer's whole ticks, and one more for the part of
// a tick already gone when the wait began.  A short wait counts on the timer alone; the long
// waits bring board_ticks up to date, and come more often than the timer wraps.
void clock_wait(uint32_t units) {
  if (units == 0) return;
  if (units < clock_long_wait) {
    uint16_t start = TCNT1;
    if (units > latch_units) sei();
    uint16_t need = static_cast<uint16_t>(units * board_ticks_per_unit + 1);
    while (static_cast<uint16_t>(TCNT1 - start) < need) {
    }
    return;
  }
  // A long wait: the poll that came before it, if any, found no header; then the board's own
  // work, whose time is part of the wait.
  uint32_t start = now();
  sei();
  if (read_since_wait && failed_polls < UINT16_MAX) ++failed_polls;
  read_since_wait = false;
  if (idle_hook) idle_hook();
  uint32_t need = units * board_ticks_per_unit + 1;
  while (now() - start < need) {
  }
}
