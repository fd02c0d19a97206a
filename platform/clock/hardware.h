// SPDX-License-Identifier: MIT
// Hardware pacing: on real lines every wait lasts at least its length in real time.  The bulk
// is slept, the end spun, and how much to spin is measured on this machine.
#pragma once
#include <cstdint>

void hardware_pacing(bool on);  // sleeps then wake on time (no timer slack)
// Waits until wall time `deadline`.  A long wait runs the idle hook first, its cost taken out of
// the wait, and takes what room is left for a measurement under way.
void hardware_wait(uint64_t deadline, bool long_wait);

void hardware_calibrate();  // on a hardware port, unless the margin is fixed
uint64_t hardware_spin_ns();
void hardware_fix_spin(uint64_t ns);  // 0: measured again
void hardware_reset();                // for tests: as at load, nothing measured
