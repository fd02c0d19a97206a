// SPDX-License-Identifier: MIT
#include "platform/events/tap.h"

#include "platform/common/chain.h"

// Taps are told in the order they were attached, so that what several of them write does not
// depend on how the list is kept.
call_tap* call_taps;
wire_tap* wire_taps;
int wire_writing_taps;

void tap_attach(call_tap* t) {
  chain_add(call_taps, t);
}
void tap_detach(call_tap* t) {
  chain_remove(call_taps, t);
}
static bool attached(const wire_tap* t) {
  for (const wire_tap* i = wire_taps; i; i = i->next)
    if (i == t) return true;
  return false;
}
void tap_attach(wire_tap* t) {
  if (t->writing && !attached(t)) ++wire_writing_taps;
  chain_add(wire_taps, t);
}
void tap_detach(wire_tap* t) {
  if (t->writing && attached(t)) --wire_writing_taps;
  chain_remove(wire_taps, t);
}

void tap_reset() {
  call_taps = nullptr;
  wire_taps = nullptr;
  wire_writing_taps = 0;
}

void tap_call(const call_event& e) {
  for (call_tap *t = call_taps, *n; t; t = n) {
    n = t->next;  // a tap may detach itself when told
    t->seen(e);
  }
}

void tap_wrote_all(uint8_t v, uint64_t unit) {
  for (wire_tap *t = wire_taps, *n; t; t = n) {
    n = t->next;  // a tap may detach itself when told
    t->wrote(v, unit);
  }
}

void tap_read_all(uint8_t v, uint64_t unit) {
  for (wire_tap *t = wire_taps, *n; t; t = n) {
    n = t->next;
    t->read(v, unit);
  }
}

void tap_writing_all(uint8_t v, uint64_t unit) {
  for (wire_tap *t = wire_taps, *n; t; t = n) {
    n = t->next;
    if (t->writing) t->writing(v, unit);
  }
}
