// SPDX-License-Identifier: MIT
// The icons are made from the program's own drawing after it is built, so they cannot be built
// into it: it reads the installed one (the package's, under the prefix it was built for), or,
// run from a build directory, the one that build drew.
#include "platform/video/window_icon.h"

#include <SDL2/SDL.h>
#include <png.h>

#include <cstdint>
#include <cstring>

namespace {

// 128 x 128 at most: a window manager scales it down for the title bar and the task switcher.
constexpr int icon_max = 128;
uint32_t pixels[icon_max * icon_max];

const char* const places[] = {
    GLOVESCOPE_ICON_INSTALLED "/128x128/apps/glovescope.png",
    GLOVESCOPE_ICON_INSTALLED "/48x48/apps/glovescope.png",
    GLOVESCOPE_ICON_BUILT "/128x128/glovescope.png",
    GLOVESCOPE_ICON_BUILT "/48x48/glovescope.png",
};

bool read_icon(const char* path, png_image& img) {
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  if (img.width > icon_max || img.height > icon_max) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_BGRA;  // as 32-bit words on a little-endian machine: ARGB
  return png_image_finish_read(&img, nullptr, pixels, 0, nullptr) != 0;
}

}  // namespace

void window_icon_set(SDL_Window* win) {
  for (const char* path : places) {
    png_image img;
    if (!read_icon(path, img)) continue;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, int(img.width), int(img.height), 32,
                                                        int(img.width * 4), SDL_PIXELFORMAT_BGRA32);
    if (!s) return;
    SDL_SetWindowIcon(win, s);
    SDL_FreeSurface(s);
    return;
  }
}
