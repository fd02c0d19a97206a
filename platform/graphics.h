// Line graphics on the screen: the calls the strip chart and the position box draw with.
#pragma once

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void cleardevice();
void setcolor(int color);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);

// Where the screen is shown.  initgraph opens it; when it cannot, graphics stay uninitialised
// and the next graphics call ends the program with the graphics error.
struct video_backend {
  const char* name;
  int (*open)();   // 0 when the screen is up
  void (*idle)();  // called inside long waits: show the screen if it changed, pump events
  void (*close)();
};
void graphics_use(const video_backend* backend);
bool graphics_ready();

extern const video_backend video_headless;
