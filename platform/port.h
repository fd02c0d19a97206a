// SPDX-License-Identifier: MIT
// The printer port as the glove link sees it: one write to the data register and one read of the
// status register.  How the registers are reached is a backend chosen at start-up
// (platform/port/backend.h).
#pragma once
#include <cstdint>

constexpr uint16_t port_data_reg = 0x278;
constexpr uint16_t port_status_reg = 0x279;

void port_write(uint16_t addr, uint8_t value);
uint8_t port_read(uint16_t addr);
