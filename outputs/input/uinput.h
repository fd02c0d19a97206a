// SPDX-License-Identifier: MIT
// --uinput joystick|pointer: the glove as a Linux input device that every program sees, made
// through the kernel's uinput (docs/input.md).  A listener of the shown sample writes each
// sample's events and its one SYN_REPORT between samples; the raw x and y come from the
// sample decoder; the neutral state after the glove stops answering goes out in a long wait.
#pragma once
#include <cstddef>

inline constexpr const char* uinput_forms = "joystick|pointer";
bool uinput_form_known(const char* form);

// Creates the device of that form and starts listening; false: one line in err that says the
// way out, nothing left open.
bool uinput_open(const char* form, char* err, size_t errlen);
void uinput_idle();   // from the long waits: the neutral state, once the glove stopped answering
void uinput_reset();  // for tests: closed, the kernel's own calls, as at load
void uinput_close();  // the device is destroyed; nothing when none was made
