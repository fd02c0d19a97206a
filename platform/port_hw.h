// The printer port on this machine: through the kernel's ppdev driver, or by direct register
// access.
#pragma once
#include "platform/port.h"

extern const port_backend port_ppdev;  // arg: the device, e.g. /dev/parport0
extern const port_backend port_io;     // arg: ignored; registers 0x278 and 0x279
