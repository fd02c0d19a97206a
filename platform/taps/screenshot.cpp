#include "platform/taps/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/common/outfile.h"
#include "platform/screen.h"

namespace {

const char* target;
bool created;  // a file we made for the check, removed if never written
outfile file;

// libpng writes through the output file, so that the picture fails and finishes as the other
// files do.
void put(png_structp png, png_bytep data, size_t n) {
  outfile_write(*static_cast<outfile*>(png_get_io_ptr(png)), data, n);
}
void flush(png_structp) {}

}  // namespace

// The picture is written at exit; whether it can be is found out now, before the run.
bool screenshot_start(const char* path, char* err, size_t errlen) {
  target = path;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    created = true;
    return true;
  }
  if (errno == EEXIST && access(path, W_OK) == 0) return true;
  snprintf(err, errlen, "glovescope: cannot write screenshot %s: %s", path,
           strerror(errno == EEXIST ? EACCES : errno));
  return false;
}

void screenshot_discard() {
  if (target && created) unlink(target);
  target = nullptr;
}

bool screenshot_write(char* err, size_t errlen) {
  if (!target) return true;
  const char* path = target;
  target = nullptr;
  if (!outfile_create(file, path, "screenshot", err, errlen)) return false;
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
