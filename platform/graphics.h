// SPDX-License-Identifier: MIT
// Line graphics on the screen: the calls the strip chart and the position box draw with.
// initgraph opens the screen through the video backend the driver chose; when it cannot,
// graphics stay uninitialised and the next graphics call ends the program with the graphics
// error.
#pragma once

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void cleardevice();
void setcolor(int color);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
