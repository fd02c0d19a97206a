// The printer port as the glove link sees it: one write to the data register and one read of the
// status register.  How the registers are reached is a backend chosen at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t port_data_reg = 0x278;
inline constexpr uint16_t port_status_reg = 0x279;

void port_write(uint16_t addr, uint8_t value);
uint8_t port_read(uint16_t addr);

// One backend per file.  open() gets the text after "name:" (or "" when none was given) and
// either returns 0 or fills err with one line for the user and returns the exit status to use.
struct port_backend {
  const char* name;
  int (*open)(const char* arg, char* err, size_t errlen);
  void (*write_data)(uint8_t value);
  uint8_t (*read_status)();
  void (*close)();
  bool hardware;  // waits on it must be real time, not virtual time
};

// Selects and opens the backend; on failure the port stays closed and err holds the reason.
int port_open(const port_backend* backend, const char* arg, char* err, size_t errlen);
void port_close();
const port_backend* port_current();

// Observers of the link (the sample watcher, the waveform trace): called after every access
// with the virtual time in delay units.  Up to four at once.
struct port_observer {
  void (*wrote)(uint8_t value, uint64_t unit);
  void (*read)(uint8_t value, uint64_t unit);
};
void port_observe(const port_observer* observer);
void port_watch(bool on);  // feeds the sample watcher (platform/link_watch.h)
