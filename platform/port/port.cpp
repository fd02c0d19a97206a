// SPDX-License-Identifier: MIT
#include "platform/port.h"

#include "platform/clock/clock.h"
#include "platform/events/tap.h"
#include "platform/port/backend.h"

// The port's whole state: the backend open, if any.
struct port_state {
  const port_backend* backend = nullptr;
};
static port_state port;

int port_open(const port_backend* b, const char* arg, char* err, size_t errlen) {
  int rc = b->open(arg ? arg : "", err, errlen);
  if (rc == 0) {
    port.backend = b;
    clock_set_realtime(b->hardware);
    clock_set_news(b->news);
    clock_set_input(b->input_fd, b->input_take);
  }
  return rc;
}

void port_close() {
  if (port.backend) port.backend->close();
  port.backend = nullptr;
  clock_set_news(nullptr);
  clock_set_input(nullptr, nullptr);
}

const port_backend* port_current() {
  return port.backend;
}

// The link only ever writes the data register and reads the status register; any other
// address would be a fault in the caller, and is ignored rather than passed to hardware.
void port_write(uint16_t addr, uint8_t value) {
  if (call_taps) tap_call({call::port_write, {addr, value}, nullptr, 0});
  if (addr != port_data_reg || !port.backend) return;
  if (!wire_taps) return port.backend->write_data(value);
  if (wire_writing_taps) tap_writing_all(value, clock_units());
  port.backend->write_data(value);
  tap_wrote(value, clock_units());
}

uint8_t port_read(uint16_t addr) {
  uint8_t v = 0xff;
  if (addr == port_status_reg && port.backend) v = port.backend->read_status();
  if (call_taps) tap_call({call::port_read, {addr, v}, nullptr, 0});
  if (addr == port_status_reg && wire_taps) tap_read(v, clock_units());
  return v;
}

void port_reset() {
  port = port_state{};
}
