// The printer port on this machine: through the kernel's ppdev driver, or by direct register
// access.
#pragma once
#include <cstddef>

#include "platform/port.h"

extern const port_backend port_ppdev;  // arg: the device, e.g. /dev/parport0
extern const port_backend port_io;     // arg: ignored; registers 0x278 and 0x279

// What port_io's open() does once the registers are granted: a run started through sudo
// becomes the invoking user (SUDO_UID, SUDO_GID, that user's groups), a set-user-id run its
// real user; a plain root run stays as it is.  0, or 2 with one line in err.
int port_io_drop_root(char* err, size_t errlen);
