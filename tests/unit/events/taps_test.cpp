// SPDX-License-Identifier: MIT
// Taps and sample listeners: any number of them, told in the order attached, each detached
// without disturbing the others.  Each test starts from the lists and the decoder as at load
// (tests/doubles/rooms.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/events/decoder.h"
#include "platform/events/tap.h"
#include "platform/graphics.h"
#include "platform/port.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

std::string seen;

// Eight taps of each kind that write their number when told: more than any fixed table held.
template <int N>
void call_seen(const call_event& e) {
  if (e.what == call::port_write) seen += std::to_string(N);
}
template <int N>
void wire_wrote(uint8_t, uint64_t) {
  seen += std::to_string(N);
}
void wire_read(uint8_t, uint64_t) {}

call_tap calls[] = {{call_seen<0>, nullptr}, {call_seen<1>, nullptr}, {call_seen<2>, nullptr},
                    {call_seen<3>, nullptr}, {call_seen<4>, nullptr}, {call_seen<5>, nullptr},
                    {call_seen<6>, nullptr}, {call_seen<7>, nullptr}};
wire_tap wires[] = {{wire_wrote<0>, wire_read, nullptr}, {wire_wrote<1>, wire_read, nullptr},
                    {wire_wrote<2>, wire_read, nullptr}, {wire_wrote<3>, wire_read, nullptr},
                    {wire_wrote<4>, wire_read, nullptr}, {wire_wrote<5>, wire_read, nullptr},
                    {wire_wrote<6>, wire_read, nullptr}, {wire_wrote<7>, wire_read, nullptr}};

std::string one_write() {
  seen.clear();
  port_write(port_data_reg, 1);
  return seen;
}

TEST(Taps, AnyNumberAreToldInOrderAndEachDetachesAlone) {
  std::string out = in_fresh_rooms([] {
    use_scripted_port();
    std::string r;
    for (auto& t : calls) tap_attach(&t);
    tap_attach(&calls[3]);  // attached twice is attached once
    r += one_write() + " ";
    tap_detach(&calls[0]);
    tap_detach(&calls[5]);
    tap_detach(&calls[7]);
    r += one_write() + " ";
    for (auto& t : calls) tap_detach(&t);
    for (auto& t : wires) tap_attach(&t);
    tap_detach(&wires[2]);
    r += one_write() + " ";
    tap_attach(&wires[2]);  // back, at the end
    r += one_write();
    return r;
  });
  EXPECT_EQ(out, "01234567 12346 0134567 01345672");
}

// A tap that detaches itself when told, and the one after it, must both still be told.
call_tap* self;
void detach_self(const call_event&) {
  seen += "s";
  tap_detach(self);
}

TEST(Taps, ATapMayDetachItselfWhenTold) {
  std::string out = in_fresh_rooms([] {
    use_scripted_port();
    call_tap quitter = {detach_self, nullptr};
    self = &quitter;
    tap_attach(&quitter);
    tap_attach(&calls[1]);
    std::string r = one_write() + " ";
    r += one_write();
    return r;
  });
  EXPECT_EQ(out, "s1 1");
}

// Two listeners of the decoder both hear every sample; when one stops listening the other goes
// on hearing them.
std::string heard;
void hear_a(const link_sample& s) {
  heard += "a" + std::to_string(s.bytes[0]);
}
void hear_b(const link_sample& s) {
  heard += "b" + std::to_string(s.bytes[0]);
}
void end_b(uint64_t) {
  heard += ".";
}

void read_sample() {
  for (int i = 0; i < 9; ++i) {
    if (i > 1) clock_wait(150);
    read_byte_by_hand();
  }
}

TEST(SampleListeners, EveryListenerHearsEverySampleUntilItStops) {
  std::string out = in_fresh_rooms([] {
    heard.clear();
    use_scripted_port();
    std::vector<uint8_t> bytes;
    for (uint8_t x : {11, 22, 33})
      for (uint8_t b : {uint8_t(0xa0), x, uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                        uint8_t(0xff), uint8_t(0xa0), uint8_t(0xa0)})
        bytes.push_back(b);
    script_readings(bits_of(bytes));
    decoder_start();
    sample_listener a = {hear_a, nullptr, nullptr, nullptr}, b = {hear_b, end_b, nullptr, nullptr};
    decoder_listen(&a);
    decoder_listen(&b);
    read_sample();
    decoder_unlisten(&b);
    read_sample();
    decoder_listen(&b);
    decoder_unlisten(&a);
    read_sample();
    return heard + " " + std::to_string(decoder_samples());
  });
  // The trailing 0xa0 bytes are not taken for headers.
  EXPECT_EQ(out, "a11b11.a22b33. 3");
}

}  // namespace
