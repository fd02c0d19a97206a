// SPDX-License-Identifier: MIT
// What a port's news (clock_set_news) may say besides a unit: the port tells the clock how far
// virtual time may run ahead before something can change.
#pragma once
#include <cstdint>

// What a port's news may say besides a unit.
inline constexpr uint64_t port_news_on_write = UINT64_MAX;  // nothing until the program writes
// Nothing ever again, whatever the program writes (a scenario played to its end): only a key
// can end the run, and the clock sleeps until one comes.
inline constexpr uint64_t port_news_never = UINT64_MAX - 1;
// Nothing until the port's input brings it (the bridge's samples, which come in real time):
// virtual time then keeps in step with the wall clock, and a sleep ends when input comes.
inline constexpr uint64_t port_news_on_input = UINT64_MAX - 2;
