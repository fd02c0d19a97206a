// The headless screen: the picture lives in memory only, for screenshots and tests.
#include "platform/graphics.h"

static int open_headless() {
  return 0;
}
static void idle_headless() {}
static void close_headless() {}

extern const video_backend video_headless = {"headless", open_headless, idle_headless,
                                             close_headless};
