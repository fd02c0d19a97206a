// SPDX-License-Identifier: MIT
#include "outputs/files/screenshot.h"

#include <png.h>

#include <cerrno>

#include "platform/common/outfile.h"
#include "platform/common/screen.h"

namespace {

outfile file;
char buf[1 << 16];

// libpng writes through the output file, so that the picture fails and finishes as the other
// files do.
void put(png_structp png, png_bytep data, size_t n) {
  outfile_put(*static_cast<outfile*>(png_get_io_ptr(png)), data, n);
}
void flush(png_structp) {}

}  // namespace

bool screenshot_open(const char* path, char* err, size_t errlen) {
  if (!outfile_create(file, path, "screenshot", outfile_mode::replace, buf, sizeof buf, err,
                      errlen))
    return false;
  file.queued = false;  // written whole as the run ends, outside any byte read
  return true;
}

void screenshot_discard() {
  outfile_discard(file);
}

bool screenshot_close(bool keep, char* err, size_t errlen) {
  if (!outfile_is_open(file)) return true;
  if (!keep) {
    outfile_abandon(file);  // no picture: the run failed or drew nothing
    return true;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!file.error) file.error = ENOMEM;
    return outfile_finish(file, err, errlen);
  }
  png_set_write_fn(png, &file, put, flush);
  png_set_IHDR(png, info, screen_w, screen_h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color pal[16];
  for (int i = 0; i < 16; ++i) {
    pal[i].red = png_byte(screen_palette[i] >> 16);
    pal[i].green = png_byte(screen_palette[i] >> 8);
    pal[i].blue = png_byte(screen_palette[i]);
  }
  png_set_PLTE(png, info, pal, 16);
  png_write_info(png, info);
  const uint8_t* pixels = screen_pixels();
  for (int y = 0; y < screen_h; ++y) png_write_row(png, pixels + y * screen_w);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return outfile_finish(file, err, errlen);
}
