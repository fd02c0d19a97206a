// SPDX-License-Identifier: MIT
// What the io backend does once the registers are granted: a run started through sudo becomes
// the invoking user (SUDO_UID, SUDO_GID, that user's groups), a set-user-id run its real user;
// a plain root run stays as it is.  0, or 2 with one line in err.
#pragma once
#include <cstddef>

int port_io_drop_root(char* err, size_t errlen);
