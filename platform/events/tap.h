// SPDX-License-Identifier: MIT
// Taps: how the outputs (outputs/) see the run without the platform knowing them.  The
// driver attaches them; the platform reports to whatever is attached, the way an input core
// hands events to handlers it never names.
//
// Two kinds, one for each thing there is to see:
//   a call tap sees every call across the platform boundary as it is made, with its result;
//   a wire tap sees every access that reached the port, stamped with the virtual time.
// A tap is a small struct that its owner keeps (usually a file-level static) and links in
// itself, so there is no limit on how many and nothing to allocate.  An untapped run pays one
// predictable branch per call.
#pragma once
#include <cstddef>
#include <cstdint>

enum class call : uint8_t {
  initgraph,    // a[0] driver, a[1] mode, text: the driver directory
  cleardevice,  //
  setcolor,     // a[0] colour
  line,         // a[0..3] x1 y1 x2 y2
  rectangle,    // a[0..3] left top right bottom
  gotoxy,       // a[0] column, a[1] row
  printf,       // text: what was formatted
  kbhit,        // a[0] the result
  getch,        // a[0] the result
  port_write,   // a[0] address, a[1] value
  port_read,    // a[0] address, a[1] the value read
  fdelay,       // a[0] units
  note,         // text: a remark on the run for whoever writes it down (a stretched transfer)
};

struct call_event {
  call what;
  int32_t a[4];
  const char* text;
  size_t len;
};

struct call_tap {
  void (*seen)(const call_event& e);
  call_tap* next;  // the platform's; leave it alone
};

struct wire_tap {
  void (*wrote)(uint8_t data, uint64_t unit);   // the data register after a write
  void (*read)(uint8_t status, uint64_t unit);  // the status register as read
  // Optional: the value about to be written, before the write (a tap that times the lines
  // starts its clock here: a write may take long, and the glove sees the new level inside it).
  void (*writing)(uint8_t data, uint64_t unit) = nullptr;
  wire_tap* next = nullptr;
};

void tap_attach(call_tap* t);
void tap_detach(call_tap* t);
void tap_attach(wire_tap* t);
void tap_detach(wire_tap* t);
void tap_reset();  // for tests: no taps, as at load

// For the platform's own files: report to the attached taps.
extern call_tap* call_taps;
extern wire_tap* wire_taps;
extern int wire_writing_taps;  // of them, those that look before a write too
void tap_call(const call_event& e);
// Called only when wire_taps is set.  One tap (the sample decoder, alone in most runs) is one
// call; more are told in turn.
void tap_wrote_all(uint8_t v, uint64_t unit);
void tap_read_all(uint8_t v, uint64_t unit);
void tap_writing_all(uint8_t v, uint64_t unit);  // called only when wire_writing_taps is set
// For the taps: a remark that the trace and the waveform write down where the run is.
inline void tap_note(const char* text, size_t len) {
  if (call_taps) tap_call({call::note, {}, text, len});
}
inline void tap_wrote(uint8_t v, uint64_t unit) {
  if (wire_taps->next) return tap_wrote_all(v, unit);
  wire_taps->wrote(v, unit);
}
inline void tap_read(uint8_t v, uint64_t unit) {
  if (wire_taps->next) return tap_read_all(v, unit);
  wire_taps->read(v, unit);
}
