// SPDX-License-Identifier: MIT
#include "firmware/serial.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "platform/port/bridge_protocol.h"

namespace {

// Room for a second of frames at the PC's pace and more: a sample a poll is 12 bytes every
// 8 ms against 50 bytes a millisecond on the line.
constexpr uint8_t ring_size = 128;  // a power of two
static_assert((ring_size & (ring_size - 1)) == 0, "the ring's indices wrap by masking");
uint8_t ring[ring_size];
volatile uint8_t head;  // written by the main loop
volatile uint8_t tail;  // written by the interrupt
volatile bool greeting_asked;

}  // namespace

ISR(USART_UDRE_vect) {
  uint8_t t = tail;
  if (t == head) {
    UCSR0B &= static_cast<uint8_t>(~_BV(UDRIE0));
    return;
  }
  UDR0 = ring[t];
  tail = static_cast<uint8_t>((t + 1) & (ring_size - 1));
}

ISR(USART_RX_vect) {
  uint8_t c = UDR0;
  if (c == bridge_ask_greeting) greeting_asked = true;
}

void serial_start() {
  // Double speed: 16 MHz / (8 * (3 + 1)) is exactly 500000.
  static_assert(F_CPU / (8 * bridge_baud) * (8 * bridge_baud) == F_CPU,
                "the line's rate is exact on this clock");
  UBRR0 = F_CPU / (8 * bridge_baud) - 1;
  UCSR0A = _BV(U2X0);
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);  // 8 data bits, no parity, one stop bit
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

void serial_frame(uint8_t type, const uint8_t* payload, uint8_t n) {
  uint8_t body[bridge_max_body];
  if (n + 3u > sizeof body) return;
  body[0] = type;
  for (uint8_t i = 0; i < n; ++i) body[1 + i] = payload[i];
  uint16_t crc = bridge_crc16(body, 1u + n);
  body[1 + n] = static_cast<uint8_t>(crc >> 8);
  body[2 + n] = static_cast<uint8_t>(crc);
  uint8_t frame[bridge_max_frame];
  uint8_t len = static_cast<uint8_t>(bridge_cobs_encode(body, 3u + n, frame));

  uint8_t h = head;
  uint8_t used = static_cast<uint8_t>((h - tail) & (ring_size - 1));
  if (used + len >= ring_size) return;
  for (uint8_t i = 0; i < len; ++i) {
    ring[h] = frame[i];
    h = static_cast<uint8_t>((h + 1) & (ring_size - 1));
  }
  uint8_t sreg = SREG;
  cli();
  head = h;
  UCSR0B |= _BV(UDRIE0);
  SREG = sreg;
}

bool serial_greeting_asked() {
  uint8_t sreg = SREG;
  cli();
  bool asked = greeting_asked;
  greeting_asked = false;
  SREG = sreg;
  return asked;
}
