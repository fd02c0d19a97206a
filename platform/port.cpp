#include "platform/port.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/link_watch.h"
#include "platform/trace.h"

static const port_backend* backend;
static const port_observer* observers[4];
static int n_observers;
static bool watching;

int port_open(const port_backend* b, const char* arg, char* err, size_t errlen) {
  int rc = b->open(arg ? arg : "", err, errlen);
  if (rc == 0) {
    backend = b;
    clock_set_realtime(b->hardware);
  }
  return rc;
}

void port_close() {
  if (backend) backend->close();
  backend = nullptr;
}

const port_backend* port_current() {
  return backend;
}

void port_watch(bool on) {
  watching = on;
}

void port_observe(const port_observer* o) {
  if (n_observers < 4) observers[n_observers++] = o;
}

// The link only ever writes the data register and reads the status register; any other
// address would be a fault in the caller, and is ignored rather than passed to hardware.
void port_write(uint16_t addr, uint8_t value) {
  if (trace_enabled) trace_line("port_write 0x%03x 0x%02x", addr, value);
  if (addr != port_data_reg || !backend) return;
  backend->write_data(value);
  if (watching) link_watch_wrote(value, clock_units());
  for (int i = 0; i < n_observers; ++i) observers[i]->wrote(value, clock_units());
}

uint8_t port_read(uint16_t addr) {
  uint8_t v = 0xff;
  if (addr == port_status_reg && backend) v = backend->read_status();
  if (trace_enabled) trace_line("port_read 0x%03x 0x%02x", addr, v);
  if (addr == port_status_reg) {
    if (watching) link_watch_read(v);
    for (int i = 0; i < n_observers; ++i) observers[i]->read(v, clock_units());
  }
  return v;
}
