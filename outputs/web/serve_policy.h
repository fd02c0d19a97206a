// SPDX-License-Identifier: MIT
// Whom the server answers and what it says, apart from the serving: a request's Host and Origin
// read strictly and checked against the names this machine answers to and those the user added
// (--allow-host, --allow-origin); the text sent to a page made valid UTF-8; and a refused page,
// remembered once, for the main side to tell the user.
#pragma once
#include <atomic>
#include <cstddef>

// HOST[:PORT] as a Host header carries it: a name, an IPv4 address or an IPv6 address in
// brackets, then, if a colon follows, a port from 1 to 65535; nothing else (no blank, no NUL, no
// bracket left open, nothing after one).  name: the host as names are compared (below).
bool serve_host_parse(const char* text, size_t len, char* name, size_t n, int* port);

// An origin as a browser sends it: "null", or http:// or https:// then HOST[:PORT], without a
// path, credentials or anything else.  canon: the same origin as origins are compared (the
// scheme and host in lower case, an address in its usual form, the scheme's default port left
// out), so that "HTTP://LocalHost:80" and "http://localhost" are one; host: its host alone ("",
// for "null").
bool serve_origin_parse(const char* text, size_t len, char* canon, size_t n, char* host,
                        size_t hostn);

// Names this machine answers to, as compared: lower case, without a final dot, addresses in
// their usual form (::ffff:127.0.0.1 is 127.0.0.1).
struct serve_names {
  static constexpr int max = 128;
  char name[max][256];
  int n;
};
void serve_names_add(serve_names& t, const char* name);  // beyond max: left out
// This machine by any account: localhost, 127.x.x.x, ::1, 0.0.0.0 and :: (which lead here
// too), and the names in t.
bool serve_name_here(const serve_names& t, const char* name);

struct serve_policy {
  serve_names here;  // the address listened on, this machine's names and addresses, --allow-host
  static constexpr int max_origins = 8;
  char origins[max_origins][256];  // --allow-origin, as compared
  int n_origins;
};

// The Host of a request: well formed and naming this machine.  (A site whose name was made to
// point here, DNS rebinding, asks with its own name, and is refused.)
bool serve_host_ok(const serve_policy& p, const char* host, size_t len);
// The Origin of a WebSocket's page: a page this machine serves (its host a name of this
// machine: the page's own among them) or an origin given with --allow-origin; "null" (a file,
// or a sandboxed frame of any site) only when given.  canon: the origin as compared, "" when it
// is none a browser sends.
bool serve_origin_ok(const serve_policy& p, const char* origin, size_t len, char* canon, size_t n);

// text as valid UTF-8 into out (n bytes with the terminating NUL): each byte that is no part of
// a valid character as \xNN, and with controls, each control character as its bytes so; a
// character cut short at the very end (text that was cut) left out; the result cut on a
// character boundary when out is too small.  Returns its length.
size_t serve_utf8(const char* text, size_t len, char* out, size_t n, bool controls);

// What the server refused and the user may want to let in: each origin (or Host) once, in a
// fixed table that the server's side fills and the main side reads; they may be two threads.
struct serve_refusals {
  static constexpr int max = 8;
  struct entry {
    bool host;       // a Host; else an Origin
    char text[128];  // as compared: canonical, cut
  } e[max];
  std::atomic<int> n;      // entries complete, in order
  std::atomic<bool> more;  // one was refused after the table filled
  int told;                // the main side's: entries told so far
  bool told_more;
};
void serve_refusals_reset(serve_refusals& r);
// The server's side: remembers a refused origin (canonical, from serve_origin_parse) or Host
// name; false when it was already.
bool serve_refused(serve_refusals& r, bool host, const char* text);
// The main side: the next line to tell ("glovescope: ..."), or false when none is new.
bool serve_refusal_line(serve_refusals& r, char* line, size_t n);
