// SPDX-License-Identifier: MIT
// The mode command: switches the glove into its high-resolution reporting mode.
#pragma once
#include <cstdint>

extern const int16_t hires_code[7];

void Hires();
