// SPDX-License-Identifier: MIT
// The board's serial line to the PC: USART0, 8N1, at bridge_baud.  Frames are queued whole in
// a ring and sent from the USART's interrupt, which runs only between byte transfers.
#pragma once
#include <stdint.h>

void serial_start();
// Queues one frame: the body type + payload, with its CRC, COBS-encoded and closed by a zero.
// A frame the ring has no room for is dropped whole, never cut: the PC's count of the sample
// sequence says so.
void serial_frame(uint8_t type, const uint8_t* payload, uint8_t n);
// The PC asked for the greeting since the last call.
bool serial_greeting_asked();
