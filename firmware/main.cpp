// SPDX-License-Identifier: MIT
// The bridge board: the program's own link and polling cycle drive the glove's lines, and
// every sample goes to the PC over the serial line, with the link's state beside it.
//
// The link's state, as the PC hears it: "answering" from the first sample on; "no answer"
// from the start and once the polls have found no header for about a second; the mode
// command, once each time it goes out again after the first (it says nothing of the state:
// the heartbeat that follows does).
#include <avr/interrupt.h>

#include "driver/poll.h"
#include "firmware/board.h"
#include "firmware/serial.h"
#include "glove/glove_sample.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "platform/port/bridge_protocol.h"

namespace {

// Polls 8 ms apart: this many without a header is a second of silence.
constexpr uint16_t quiet_polls = 125;
constexpr uint32_t heartbeat_ticks = F_CPU / 1000 * bridge_heartbeat_ms;

uint8_t state = bridge_link_no_answer;
uint32_t state_sent_at;
uint8_t sequence;

void send_greeting() {
  uint8_t p[sizeof bridge_magic + 1];
  for (unsigned i = 0; i < sizeof bridge_magic; ++i) p[i] = bridge_magic[i];
  p[sizeof bridge_magic] = bridge_protocol_version;
  serial_frame(bridge_greeting, p, sizeof p);
}

void send_link(uint8_t what) {
  serial_frame(bridge_link, &what, 1);
  state_sent_at = board_ticks();
}

void set_state(uint8_t s) {
  if (s == state) return;
  state = s;
  send_link(state);
}

// In every long wait: the greeting when asked, "no answer" once the polls have gone quiet,
// and the state again once a heartbeat has passed since it was last said.
void idle() {
  if (serial_greeting_asked()) send_greeting();
  if (state == bridge_link_answering && board_failed_polls() >= quiet_polls)
    set_state(bridge_link_no_answer);
  if (board_ticks() - state_sent_at >= heartbeat_ticks) send_link(state);
}

void send_sample(const glove_sample& s) {
  uint8_t p[1 + sizeof s];
  p[0] = sequence++;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
  for (unsigned i = 0; i < sizeof s; ++i) p[1 + i] = b[i];
  serial_frame(bridge_sample, p, sizeof p);
}

}  // namespace

int main() {
  board_start();
  serial_start();
  board_set_idle(idle);
  sei();
  send_greeting();
  send_link(state);

  // The main loop's own cycle, with the board's news in place of the screen: a sample read
  // goes to the PC between samples, where nothing can stretch a transfer.
  glove_sample glov;
  Hires();
  for (;;) {
    if (!poll_glove()) {
      send_link(bridge_link_mode_command);
      state = bridge_link_no_answer;
      continue;
    }
    getglove(&glov);
    board_answered();
    send_sample(glov);
    set_state(bridge_link_answering);
  }
}
