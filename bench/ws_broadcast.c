/* SPDX-License-Identifier: MIT */
/* The least a WebSocket broadcaster can do, for bench/serve_cost.py to hold the stream against:
 * a plain socket server on loopback that takes one client, does the upgrade, and sends it the
 * same text message COUNT times, one every PERIOD_NS (each an absolute sleep, then one send),
 * then a Close.  It prints its port once listening, and at the end the processor time it spent
 * from the first message to the last.
 * Usage: ws_broadcast MESSAGE COUNT PERIOD_NS */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Serves a single client in one straight run through main(): listen, read the upgrade request,
   answer it, send, close. The answer's accept key is the client's key and a fixed suffix put
   through sha1() and then base64(). The message frame is built once before the timed loop, so the
   processor time covers little beyond the sleeps and sends. Bad arguments exit with 2, a failed
   connection step with 1. */
static uint32_t rol(uint32_t v, int n) {
  return v << n | v >> (32 - n);
}

/* SHA-1 of a message shorter than 120 bytes: all the handshake needs. */
static void sha1(const uint8_t* msg, size_t len, uint8_t out[20]) {
  uint8_t block[128] = {0};
  memcpy(block, msg, len);
  block[len] = 0x80;
  /* The 0x80 byte and the 8-byte length need 9 bytes after the message, so 55 bytes still fit one
     block and 56 take two. The zeroed buffer supplies the padding between them. */
  size_t blocks = len + 9 <= 64 ? 1 : 2;
  uint64_t bits = (uint64_t)len * 8;
  /* The bit count goes big-endian into the last eight bytes of the last block: 60 bytes are 480
     bits, 0x01e0, so e0 lands at index 127 and 01 at 126. */
  for (int i = 0; i < 8; ++i) block[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
  uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  for (size_t b = 0; b < blocks; ++b) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = block + b * 64 + i * 4;
      w[i] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20)
        f = (bb & c) | (~bb & d), k = 0x5a827999;
      else if (i < 40)
        f = bb ^ c ^ d, k = 0x6ed9eba1;
      else if (i < 60)
        f = (bb & c) | (bb & d) | (c & d), k = 0x8f1bbcdc;
      else
        f = bb ^ c ^ d, k = 0xca62c1d6;
      /* t is worked out before the shift below, which overwrites the values it reads. */
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rol(bb, 30), bb = a, a = t;
    }
    h[0] += a, h[1] += bb, h[2] += c, h[3] += d, h[4] += e;
  }
  for (int i = 0; i < 20; ++i) out[i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
}

static void base64(const uint8_t* in, size_t len, char* out) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t o = 0;
  for (size_t i = 0; i < len; i += 3) {
    /* Bytes past the end count as zero here and show as '=' below. A 20-byte digest makes seven
       groups, the last with two bytes and one '=': 28 characters and the terminator. */
    uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < len ? (uint32_t)in[i + 1] << 8 : 0) |
                 (i + 2 < len ? in[i + 2] : 0);
    out[o++] = digits[v >> 18 & 63];
    out[o++] = digits[v >> 12 & 63];
    out[o++] = i + 1 < len ? digits[v >> 6 & 63] : '=';
    out[o++] = i + 2 < len ? digits[v & 63] : '=';
  }
  out[o] = 0;
}

static double cpu_s(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: ws_broadcast MESSAGE COUNT PERIOD_NS\n");
    return 2;
  }
  const char* msg = argv[1];
  size_t len = strlen(msg);
  long count = atol(argv[2]);
  long long period = atoll(argv[3]);
  /* The length bound, 32256, keeps the message within the frame's two-byte length field. */
  if (len >= 126 * 256 || count <= 0 || period <= 0) return 2;

  int ls = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof a;
  /* The port was left zero, so the system picks a free one and getsockname() reads it back. */
  if (ls < 0 || bind(ls, (struct sockaddr*)&a, sizeof a) || listen(ls, 1) ||
      getsockname(ls, (struct sockaddr*)&a, &alen)) {
    perror("ws_broadcast");
    return 1;
  }
  printf("%d\n", ntohs(a.sin_port));
  /* Without the flush, a reader on a pipe would not see the port while accept() blocks. */
  fflush(stdout);
  int s = accept(ls, NULL, NULL);
  if (s < 0) return 1;

  char req[4096];
  size_t got = 0;
  /* The request may arrive in pieces, so reading goes on until the blank line; one byte stays free
     for the terminator strstr() needs. */
  while (got < sizeof req - 1) {
    ssize_t n = read(s, req + got, sizeof req - 1 - got);
    if (n <= 0) return 1;
    got += (size_t)n;
    req[got] = 0;
    if (strstr(req, "\r\n\r\n")) break;
  }
  const char* k = strcasestr(req, "Sec-WebSocket-Key:");
  if (!k) return 1;
  k += strlen("Sec-WebSocket-Key:");
  while (*k == ' ') ++k;
  char keyed[100];
  size_t kl = strcspn(k, "\r\n");
  /* At most 60 key characters plus the 36 of the suffix fit keyed and stay under sha1()'s limit. */
  if (kl > 60) return 1;
  snprintf(keyed, sizeof keyed, "%.*s258EAFA5-E914-47DA-95CA-C5AB0DC85B11", (int)kl, k);
  uint8_t digest[20];
  sha1((const uint8_t*)keyed, strlen(keyed), digest);
  char accept_key[32];
  base64(digest, 20, accept_key);
  char head[256];
  int hl = snprintf(head, sizeof head,
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                    accept_key);
  if (write(s, head, (size_t)hl) != hl) return 1;

  uint8_t* frame = malloc(len + 4);
  size_t fl = 0;
  frame[fl++] = 0x81; /* a final text frame */
  /* Lengths below 126 fit in the second byte; otherwise 126 announces two big-endian bytes, so 300
     is sent as 126, 1, 44. */
  if (len < 126) {
    frame[fl++] = (uint8_t)len;
  } else {
    frame[fl++] = 126;
    frame[fl++] = (uint8_t)(len >> 8);
    frame[fl++] = (uint8_t)len;
  }
  memcpy(frame + fl, msg, len);
  fl += len;

  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  double cpu0 = cpu_s();
  for (long i = 0; i < count; ++i) {
    /* Each deadline is counted from the previous deadline, not from when the send finished, so
       delays do not add up. */
    at.tv_nsec += period;
    while (at.tv_nsec >= 1000000000) at.tv_nsec -= 1000000000, ++at.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
    /* MSG_NOSIGNAL turns a client that has gone into an error return instead of a fatal SIGPIPE. */
    if (send(s, frame, fl, MSG_NOSIGNAL) != (ssize_t)fl) return 1;
  }
  double cpu = cpu_s() - cpu0;
  static const uint8_t close_frame[] = {0x88, 0x02, 0x03, 0xe8};
  if (send(s, close_frame, sizeof close_frame, MSG_NOSIGNAL) < 0) return 1;
  /* Ends only the sending side, then reads until the client closes; closing with unread input
     could reset the connection and lose the last frames. */
  shutdown(s, SHUT_WR);
  char sink[256];
  while (read(s, sink, sizeof sink) > 0) {
  }
  printf("%ld messages, cpu %.6f s\n", count, cpu);
  return 0;
}
