// The 640 x 480 screen of colour indices that graphics and console text draw on, and that a
// window or a screenshot shows.
#pragma once
#include <cstdint>

inline constexpr int screen_w = 640;
inline constexpr int screen_h = 480;

const uint8_t* screen_pixels();  // screen_w * screen_h indices, row by row
uint8_t* screen_pixels_mut();
uint32_t screen_version();  // changes whenever a pixel may have changed
void screen_touch();

// The default 16-colour palette, as 0xRRGGBB.
extern const uint32_t screen_palette[16];

bool screen_write_png(const char* path, char* err, unsigned long errlen);
