// SPDX-License-Identifier: MIT
// How often this machine takes the processor away from a program that never sleeps: the gaps
// a pure spin loop sees in ten seconds.  On a virtual machine these bound how precise any wait
// can be, whatever the waiting strategy.
#include <time.h>

#include <cstdint>
#include <cstdio>
static uint64_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000ull + t.tv_nsec;
}
int main() {
  uint64_t start = now(), last = start;
  uint64_t gaps[6] = {0};
  int big = 0;
  while (now() - start < 10000000000ull) {
    uint64_t t = now();
    uint64_t g = t - last;
    last = t;
    if (g > 50000) {
      big++;
    }
    for (int i = 0; i < 6; i++) {
      if (g > gaps[i]) {
        for (int j = 5; j > i; j--) gaps[j] = gaps[j - 1];
        gaps[i] = g;
        break;
      }
    }
  }
  printf("gaps over 50us in 10 s of spinning: %d; largest (us):", big);
  for (int i = 0; i < 6; i++) printf(" %.0f", gaps[i] / 1000.0);
  printf("\n");
}
