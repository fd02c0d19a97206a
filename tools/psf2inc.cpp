// SPDX-License-Identifier: MIT
// Turns an 8x16 PSF console font (read from standard input) into a C++ table of 256 glyphs
// indexed by Latin-1 code, so the console text needs no font file at run time.
#include <cstdint>
#include <cstdio>
#include <vector>

static std::vector<uint8_t> data;

static int fail(const char* why) {
  fprintf(stderr, "psf2inc: %s\n", why);
  return 1;
}

int main() {
  int c;
  while ((c = getchar()) != EOF) data.push_back(uint8_t(c));
  size_t glyphs = 0, height = 0, stride = 0, offset = 0;
  bool unicode = false, utf8 = false;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    glyphs = (data[2] & 1) ? 512 : 256;
    unicode = (data[2] & 2) != 0;
    height = data[3];
    stride = height;
    offset = 4;
  } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xb5 && data[2] == 0x4a &&
             data[3] == 0x86) {
    auto u32 = [](const uint8_t* p) {
      return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    };
    offset = u32(&data[8]);
    unicode = (u32(&data[12]) & 1) != 0;
    glyphs = u32(&data[16]);
    stride = u32(&data[20]);
    height = u32(&data[24]);
    utf8 = true;
    if (u32(&data[28]) != 8) return fail("the font is not 8 pixels wide");
  } else {
    return fail("not a PSF font");
  }
  if (height != 16) return fail("the font is not 16 pixels high");
  size_t table = offset + glyphs * stride;
  if (data.size() < table) return fail("the font is cut short");

  // Latin-1 code -> glyph index; -1 where the font has none.
  int map[256];
  for (int& m : map) m = -1;
  if (unicode) {
    size_t p = table;
    for (size_t g = 0; g < glyphs && p < data.size(); ++g) {
      bool seq = false;
      while (p < data.size()) {
        uint32_t cp;
        if (utf8) {
          uint8_t b = data[p];
          if (b == 0xff) {
            ++p;
            break;
          }
          if (b == 0xfe) {
            seq = true;
            ++p;
            continue;
          }
          int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
          cp = n == 1 ? b : b & (0x3f >> (n - 1));
          for (int i = 1; i < n && p + i < data.size(); ++i) cp = cp << 6 | (data[p + i] & 0x3f);
          p += n;
        } else {
          if (p + 1 >= data.size()) {
            p = data.size();
            break;
          }
          cp = data[p] | data[p + 1] << 8;
          p += 2;
          if (cp == 0xffff) break;
          if (cp == 0xfffe) {
            seq = true;
            continue;
          }
        }
        if (!seq && cp < 256 && map[cp] < 0) map[cp] = int(g);
      }
    }
  } else {
    for (int i = 0; i < 256 && size_t(i) < glyphs; ++i) map[i] = i;
  }

  printf("// Generated from a packaged PSF console font; do not edit.\n");
  printf("static const unsigned char font8x16[256][16] = {\n");
  for (int ch = 0; ch < 256; ++ch) {
    printf("  {");
    bool printable = (ch >= 0x20 && ch < 0x7f) || ch >= 0xa0;
    for (int r = 0; r < 16; ++r) {
      unsigned v = 0;
      if (printable && map[ch] >= 0) v = data[offset + size_t(map[ch]) * stride + size_t(r)];
      printf("0x%02x%s", v, r < 15 ? "," : "");
    }
    printf("},\n");
  }
  printf("};\n");
  return 0;
}
