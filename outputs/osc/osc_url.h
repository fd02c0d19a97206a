// SPDX-License-Identifier: MIT
// A receiver's address as --send takes it, in liblo's URL form: osc.udp://HOST:PORT[/PREFIX],
// osc.tcp://HOST:PORT[/PREFIX] or osc.unix:///PATH.  Read here, checked whole, resolved nowhere.
#pragma once
#include <cstddef>

enum class osc_proto { udp, tcp, unix_dgram };

struct osc_url {
  osc_proto proto;
  char host[256];   // udp, tcp: as written, without an IPv6 literal's brackets
  char port[8];     // udp, tcp: 1..65535
  char path[108];   // unix: the socket's path
  char prefix[64];  // what every address starts with: "/glovescope" unless the URL names one
};

inline constexpr char osc_default_prefix[] = "/glovescope";

// false: one line in err ("glovescope: --send 'URL': ...").
bool osc_url_parse(const char* url, osc_url& out, char* err, size_t errlen);
