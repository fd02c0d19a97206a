// SPDX-License-Identifier: MIT
// The simulated glove's pseudo-random numbers, all from here, all the same in every run.
#pragma once
#include <cstdint>

// splitmix64: any seed, 0 included, gives a full-looking stream, and random_mix(v) is the
// value the generator gives next from state v, which makes it a well-spread hash of v too.
inline uint64_t random_mix(uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

struct random_stream {
  uint64_t state;
  uint64_t next() {
    uint64_t v = random_mix(state);
    state += 0x9E3779B97F4A7C15ull;
    return v;
  }
};

// The glove's floating lines keep a cheaper 32-bit stream of their own (xorshift32), whose
// values every recorded trace already holds.
inline uint32_t random_xorshift(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}
