// SPDX-License-Identifier: MIT
// Prints the palette index of chosen pixels of a screenshot, for the end-to-end tests:
//   png_probe FILE.png X,Y [X,Y ...]     -> one index per point, on one line
//   png_probe FILE.png --count C         -> how many pixels have index C
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: png_probe FILE.png X,Y ... | --count C\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 2;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "%s: not a readable PNG\n", argv[1]);
    return 2;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    fprintf(stderr, "%s: not a palette PNG\n", argv[1]);
    return 2;
  }
  png_set_packing(png);
  int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  std::vector<png_byte> pixels(size_t(w) * size_t(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = &pixels[size_t(y) * size_t(w)];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  if (!strcmp(argv[2], "--count") && argc > 3) {
    int c = atoi(argv[3]);
    long n = 0;
    for (png_byte p : pixels) n += p == c;
    printf("%ld\n", n);
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    int x, y;
    if (sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= w || y >= h) {
      fprintf(stderr, "bad point %s\n", argv[i]);
      return 2;
    }
    printf("%s%d", i > 2 ? " " : "", pixels[size_t(y) * size_t(w) + size_t(x)]);
  }
  printf("\n");
  return 0;
}
