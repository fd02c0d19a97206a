// SPDX-License-Identifier: MIT
// The page's script: the screen arrives over the WebSocket /picture as rectangles of palette
// indices (binary messages: x, y, width, height as 16-bit little-endian numbers, then the
// indices row by row), the status as text messages.  Drawn at the largest whole scale that
// fits the window, centred, like glovescope's own window.
'use strict';

const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                 0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const canvas = document.getElementById('screen');
const status = document.getElementById('status');
const context = canvas.getContext('2d');
const image = context.createImageData(640, 480);

// The status line takes the top 20 pixels, as a title bar would; the picture the rest.
const bar = 20;

function fit() {
  const height = innerHeight - bar;
  const scale = Math.max(1, Math.min(Math.floor(innerWidth / 640), Math.floor(height / 480)));
  canvas.style.width = 640 * scale + 'px';
  canvas.style.height = 480 * scale + 'px';
  canvas.style.left = Math.floor((innerWidth - 640 * scale) / 2) + 'px';
  canvas.style.top = bar + Math.floor((height - 480 * scale) / 2) + 'px';
}
addEventListener('resize', fit);
fit();

function paint(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  for (let at = 0; at + 8 <= bytes.length;) {
    const x = view.getUint16(at, true), y = view.getUint16(at + 2, true);
    const w = view.getUint16(at + 4, true), h = view.getUint16(at + 6, true);
    at += 8;
    for (let row = y; row < y + h; ++row) {
      for (let col = x; col < x + w; ++col, ++at) {
        const rgb = palette[bytes[at] & 15], p = (row * 640 + col) * 4;
        image.data[p] = rgb >> 16;
        image.data[p + 1] = (rgb >> 8) & 255;
        image.data[p + 2] = rgb & 255;
        image.data[p + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0, x, y, w, h);
  }
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/picture`);
  socket.binaryType = 'arraybuffer';
  socket.onmessage = (m) => {
    if (typeof m.data === 'string') {
      status.textContent = document.title = m.data;
    } else {
      paint(m.data);
    }
  };
  socket.onclose = () => {
    status.textContent = 'glovescope is not running; trying again';
    setTimeout(connect, 1000);
  };
}
connect();
