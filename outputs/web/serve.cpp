// SPDX-License-Identifier: MIT
// The server, on libwebsockets, in a thread of its own, so that nothing it does (nor anything
// the library does for a client) can hold the link or the signals: the run only hands it the
// feed (serve_feed.h), at the long waits, through memory neither side ever waits on, and wakes
// it with an eventfd that never blocks.  The thread takes no signal.  At exit it is asked to
// stop and waited for a bounded time; one that does not stop is left to the exit.
// What it keeps is fixed: a slot per WebSocket client, with its own copy of the picture it was
// sent and its place in the feed's ring.  A client that falls a ring behind, or takes nothing
// for stall_ns while something waits for it, is dropped and counted.  An HTTP connection
// carries one request: what a client sends after it is never read.
#include "outputs/web/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libwebsockets.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outputs/web/serve_feed.h"
#include "outputs/web/serve_policy.h"
#include "outputs/web/serve_where.h"
#include "platform/clock/clock.h"
#include "platform/common/screen.h"
#include "platform/common/wallclock.h"
#include "platform/status/status.h"

namespace {

#include "serve_files.inc"  // page_html, page_js: the page, embedded at build time

constexpr int max_clients = 8;              // WebSocket clients, the page's and the stream's
constexpr size_t max_message = 1024;        // the most a client may send in one message
constexpr uint64_t stall_ns = 5000000000;   // a client that takes nothing this long is dropped
constexpr uint64_t frame_ns = 16666667;     // the picture at 60 frames a second at most
constexpr uint64_t service_ns = 1000000;    // woken at most once a millisecond ...
constexpr uint64_t wake_ns = 20000000;      // ... and at least every 20 ms while it listens
constexpr uint64_t stop_ns = 500000000;     // how long the exit waits for the thread to stop
constexpr int batch = 64;                   // stream messages written in one go
constexpr size_t send_buffer = 256 * 1024;  // a client's socket buffer: a few whole pictures
// A connection holds one of the library's header_pool request headers from its first byte to
// its request's end; one that has not sent a whole request yet is idle.  Fewer idle ones are
// kept, from one address and in all, than the pool holds, the oldest closed for a new one, so
// that a real request always finds a header free.
constexpr int header_pool = 16;
constexpr int max_idle = header_pool - 4;
constexpr int max_idle_per_address = header_pool / 2;
constexpr int max_connections = 256;

enum class kind : uint8_t { stream, picture };

struct client {
  lws* wsi;  // null: free
  kind k;
  bool live;        // established, not being dropped
  bool hello;       // a stream client still to be told the link's state ...
  feed_event link;  // ... as it stood when it joined
  bool whole;       // a picture client still to get the whole screen
  bool titled;      // ... and the title
  uint64_t next;    // the stream's next event
  uint32_t title;   // the title generation sent
  uint32_t version;
  size_t rx;               // bytes of the message it is sending
  uint64_t waiting_since;  // something has waited for it since (0: nothing)
};

struct connection {
  lws* wsi;  // null: free
  bool idle;
  uint64_t since;  // its arrival, for the oldest
  sockaddr_storage addr;
};
// Scratch for the thread: each picture client's copy of the screen and where the frames taken
// since the one it was sent changed, a message being made.
uint8_t copies[max_clients][screen_w * screen_h];
feed_span changed[max_clients][screen_h];
uint8_t out[LWS_PRE + picture_max];

// A test of this isolation can make the thread hang for good at its first request:
// GLOVESCOPE_TEST_HANG_SERVER=spin (busy, no system calls) or =block (asleep).
enum class hang : uint8_t { none, spin, block };

// The server's state, but for what its thread and the run share (below).
struct serve_state {
  client clients[max_clients] = {};
  connection conns[max_connections] = {};
  lws_context* context = nullptr;
  serve_where where = {};
  serve_policy policy = {};  // whom it answers (--allow-host, --allow-origin, this machine's names)

  // The thread's: the frame it serves the pictures from.
  const feed_frame* frame = nullptr;
  uint32_t frame_seq = 0;

  int wake_fd = -1;  // the run's end of the eventfd; the library holds a copy
  int lib_fd = -1;   // the library's copy of the eventfd
  pthread_t thread = {};

  // The run's: the title as the status line makes it, and what was last offered.
  char title[512] = "";
  uint32_t title_gen = 0;
  uint32_t offered_version = 0, offered_title = 0;
  uint64_t last_wake = 0, last_frame = 0;
  uint64_t arrivals_seen = 0;
  bool wake_owed = false, offered_any = false;

  hang hang_mode = hang::none;
};

serve_state serve;

// Between the run and the thread: what the thread is asked, what it says, whom it refused for
// the run to tell once.
struct serve_shared {
  std::atomic<uint64_t> dropped{0};
  std::atomic<bool> stopping{false}, stopped{false};
  std::atomic<int> picture_clients{0};    // the run offers pictures only while there are some,
  std::atomic<int> stream_clients{0};     // and wakes the thread only while there are either
  std::atomic<int> connections{0};        // open, and ...
  std::atomic<uint64_t> arrivals{0};      // ... come since the start: the run looks at the
                                          // refusals while any may be made
  std::atomic<bool> whole_wanted{false};  // a new one waits for a frame
  std::atomic<bool> never{false};         // what a spinning hang waits for
  serve_refusals refusals;
};

serve_shared shared;

void hang_now() {
  if (serve.hang_mode == hang::spin)
    while (!shared.never.load(std::memory_order_relaxed)) {
    }
  if (serve.hang_mode == hang::block)
    for (;;) pause();  // no signal reaches this thread
}

uint64_t now_ns() {
  return clock_wall_ns();
}

client* find(lws* wsi) {
  for (client& c : serve.clients)
    if (c.wsi == wsi) return &c;
  return nullptr;
}

void drop(client& c) {
  if (!c.live) return;
  c.live = false;
  ++shared.dropped;
  lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

// The Host asked for must name this machine, so that a site whose name is made to point here (DNS
// rebinding) is refused even though its Origin and Host agree.
bool host_ok(lws* wsi, char* host, size_t n) {
  int len = lws_hdr_copy(wsi, host, int(n), WSI_TOKEN_HOST);
  if (len <= 0) return false;
  if (serve_host_ok(serve.policy, host, size_t(len))) return true;
  char name[256];
  int port;
  if (serve_host_parse(host, size_t(len), name, sizeof name, &port))
    serve_refused(shared.refusals, true, name);
  return false;
}

// A browser always sends the Origin of the page that opens a WebSocket: taken when this machine
// serves the page, or it was given; programs send none.
bool origin_ok(lws* wsi) {
  if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0) return true;
  char origin[300], canon[300];
  int len = lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN);
  if (len <= 0) return false;
  if (serve_origin_ok(serve.policy, origin, size_t(len), canon, sizeof canon)) return true;
  if (*canon) serve_refused(shared.refusals, false, canon);
  return false;
}

// One request a connection, whatever the client asked: the library, made to read the next of
// pipelined requests from what it already holds, can spin on it for good (a GET, then in the
// same write a request with a body).  A connection is closed after its answer, unread.
int answer(lws* wsi, unsigned code, const char* why) {
  lws_return_http_status(wsi, code, why);
  return -1;
}

struct file {
  const char* path;
  const char* type;
  const unsigned char* data;
  size_t len;
};
const file files[] = {{"/", "text/html; charset=utf-8", page_html, sizeof page_html},
                      {"/page.js", "text/javascript; charset=utf-8", page_js, sizeof page_js}};

struct session {
  const file* f;  // an HTTP request's file, written when the connection can take it
};

int on_http(lws* wsi, session* s, const char* path) {
  char host[256];
  if (!host_ok(wsi, host, sizeof host)) return answer(wsi, HTTP_STATUS_FORBIDDEN, "Host refused");
  if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0)
    return answer(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED, "read-only");
  s->f = nullptr;
  for (const file& f : files)
    if (!strcmp(path, f.path)) s->f = &f;
  if (!s->f) return answer(wsi, HTTP_STATUS_NOT_FOUND, nullptr);
  uint8_t buf[LWS_PRE + 1024], *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, s->f->type, s->f->len, &p, end)) return -1;
  const char* headers[][2] = {
      {"content-security-policy:",
       "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
       "frame-ancestors 'none'"},
      {"x-content-type-options:", "nosniff"},
      {"cache-control:", "no-store"},
      {"referrer-policy:", "no-referrer"},
      {"connection:", "close"}};
  for (auto& h : headers)
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(h[0]),
                                    reinterpret_cast<const unsigned char*>(h[1]), int(strlen(h[1])),
                                    &p, end))
      return -1;
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return -1;
  lws_callback_on_writable(wsi);
  return 0;
}

// The files are a few kilobytes: one write, which the library finishes if the socket is full.
uint8_t file_out[LWS_PRE + 16384];
static_assert(sizeof page_html <= sizeof file_out - LWS_PRE &&
              sizeof page_js <= sizeof file_out - LWS_PRE);

int on_http_writeable(lws* wsi, session* s) {
  if (!s->f) return 0;
  uint8_t* buf = file_out;
  size_t n = s->f->len;
  memcpy(buf + LWS_PRE, s->f->data, n);
  s->f = nullptr;
  lws_write(wsi, buf + LWS_PRE, n, LWS_WRITE_HTTP_FINAL);
  return -1;  // the answer is written: closed, as answer() says
}

// Before a connection becomes a WebSocket: the path, the Host, the Origin, a free slot.
int on_upgrade(lws* wsi) {
  char uri[256], host[256];
  if (lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) <= 0)
    return answer(wsi, HTTP_STATUS_NOT_FOUND, nullptr), 1;
  kind k;
  if (!strcmp(uri, "/stream"))
    k = kind::stream;
  else if (!strcmp(uri, "/picture"))
    k = kind::picture;
  else
    return answer(wsi, HTTP_STATUS_NOT_FOUND, nullptr), 1;
  if (!host_ok(wsi, host, sizeof host))
    return answer(wsi, HTTP_STATUS_FORBIDDEN, "Host refused"), 1;
  if (!origin_ok(wsi)) return answer(wsi, HTTP_STATUS_FORBIDDEN, "Origin refused"), 1;
  client* c = find(nullptr);
  if (!c) return answer(wsi, HTTP_STATUS_SERVICE_UNAVAILABLE, "too many clients"), 1;
  *c = client{};
  c->wsi = wsi;
  c->k = k;
  return 0;
}

void on_established(client& c) {
  c.live = true;
  c.hello = c.k == kind::stream;
  c.whole = c.k == kind::picture;
  c.titled = false;
  c.link = feed_link_now();  // the link, then the events after it
  c.next = feed_end();
  if (c.hello) shared.stream_clients.fetch_add(1, std::memory_order_relaxed);
  if (c.whole) {  // a frame at once, not after the next count of the clients
    shared.picture_clients.fetch_add(1, std::memory_order_relaxed);
    shared.whole_wanted.store(true, std::memory_order_relaxed);
  }
  lws_callback_on_writable(c.wsi);
}

bool stream_pending(const client& c) {
  return c.hello || c.next != feed_end();
}
// A frame offered after the client came is one it has not had.
bool picture_pending(const client& c) {
  return serve.frame && (c.whole || !c.titled || c.title != serve.frame->title_gen ||
                         c.version != serve.frame->version);
}
bool pending(const client& c) {
  return c.k == kind::stream ? stream_pending(c) : picture_pending(c);
}

int write_stream(client& c) {
  for (int i = 0; i < batch && stream_pending(c); ++i) {
    if (feed_end() - c.next > feed_ring) {  // fell a ring behind: it cannot keep up
      drop(c);
      return 0;
    }
    feed_event e = c.link;
    if (!c.hello && !feed_get(c.next, e)) {  // overwritten as it was read: as far behind
      drop(c);
      return 0;
    }
    size_t n = feed_json(e, reinterpret_cast<char*>(out + LWS_PRE));
    if (lws_write(c.wsi, out + LWS_PRE, n, LWS_WRITE_TEXT) < int(n)) return -1;
    if (c.hello)
      c.hello = false;
    else
      ++c.next;
    // Asked only when there is more to write: the question is a poll of its own.
    if (stream_pending(c) && lws_send_pipe_choked(c.wsi)) break;
  }
  return 0;
}

int write_picture(client& c) {
  if (!serve.frame) return 0;
  if (!c.titled || c.title != serve.frame->title_gen) {
    size_t n = strnlen(serve.frame->title, sizeof serve.frame->title);
    memcpy(out + LWS_PRE, serve.frame->title, n);
    c.title = serve.frame->title_gen;
    c.titled = true;
    return lws_write(c.wsi, out + LWS_PRE, n, LWS_WRITE_TEXT) < int(n) ? -1 : 0;
  }
  if (!c.whole && c.version == serve.frame->version) return 0;
  int i = int(&c - serve.clients);
  size_t n = picture_changes(serve.frame->pixels, copies[i], c.whole, changed[i], out + LWS_PRE);
  picture_rows_clear(changed[i]);
  c.whole = false;
  c.version = serve.frame->version;
  if (!n) return 0;
  return lws_write(c.wsi, out + LWS_PRE, n, LWS_WRITE_BINARY) < int(n) ? -1 : 0;
}

int on_writeable(client& c) {
  if (!c.live) return 0;
  // After the server's own Close (one it sent for a protocol error, 1002, or for a message too
  // large) nothing more: RFC 6455 allows no data after it.
  if (lws_get_close_length(c.wsi)) {
    c.live = false;
    return 0;
  }
  int rc = c.k == kind::stream ? write_stream(c) : write_picture(c);
  if (rc) return rc;
  if (c.live && pending(c))
    lws_callback_on_writable(c.wsi);
  else
    c.waiting_since = 0;
  return 0;
}

// Nothing a client sends changes the run: messages are read and forgotten, and one larger than
// max_message closes the connection.
int on_receive(lws* wsi, client* c, size_t len) {
  if (!c) return -1;
  c->rx += len;
  if (c->rx > max_message) {
    c->live = false;  // nothing more is written to it
    lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
    return -1;
  }
  if (lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi)) c->rx = 0;
  return 0;
}

bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return !memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                   &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr));
  return true;
}

// A new connection: the oldest idle one closed (of its address, or of all) where it would pass
// a bound.
void on_connection(lws* wsi) {
  connection* c = nullptr;
  for (connection& k : serve.conns)
    if (!k.wsi) c = &k;
  if (!c) return;  // more than the descriptors the library takes: it refuses them itself
  *c = connection{wsi, true, now_ns(), {}};
  shared.connections.fetch_add(1);
  shared.arrivals.fetch_add(1);
  socklen_t len = sizeof c->addr;
  if (getpeername(lws_get_socket_fd(wsi), reinterpret_cast<sockaddr*>(&c->addr), &len) != 0)
    c->addr.ss_family = AF_UNSPEC;
  for (int pass = 0; pass < 2; ++pass) {
    bool mine = pass == 0;  // first the address's own bound, then the bound of all
    int n = 0;
    connection* oldest = nullptr;
    for (connection& k : serve.conns) {
      if (!k.wsi || !k.idle || (mine && !same_address(k.addr, c->addr))) continue;
      ++n;
      if (&k != c && (!oldest || k.since < oldest->since)) oldest = &k;
    }
    if (n > (mine ? max_idle_per_address : max_idle) && oldest) {
      // At once, not at the library's next timeout check a second later: its header is for
      // this one.  (It is another connection than the one being serviced.)
      lws_set_timeout(oldest->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    }
  }
}

// Its whole request came: no longer idle.
void on_request(lws* wsi) {
  for (connection& k : serve.conns)
    if (k.wsi == wsi) k.idle = false;
}

void on_gone(lws* wsi) {
  for (connection& k : serve.conns)
    if (k.wsi == wsi) {
      k = connection{};
      shared.connections.fetch_sub(1);
    }
}

// What the run handed over since: new frames and events for the clients that wait for them, and
// those that fell a ring behind or took nothing for too long dropped.
void tick() {
  uint64_t now = now_ns();
  serve.frame = feed_frame_take();
  // A new frame: where it changed, for each page to look at when it is sent one.
  if (serve.frame && serve.frame->seq != serve.frame_seq) {
    serve.frame_seq = serve.frame->seq;
    for (client& c : serve.clients)
      if (c.wsi && c.k == kind::picture)
        picture_rows_join(changed[&c - serve.clients], serve.frame->changed);
  }
  int pictures = 0, streams = 0;
  for (client& c : serve.clients) {
    if (c.wsi && c.k == kind::picture) ++pictures;
    if (c.wsi && c.k == kind::stream) ++streams;
    // The ring went past what a reader was given: whatever it did not take is gone.
    if (c.live && c.k == kind::stream && feed_end() - c.next > feed_ring) drop(c);
    if (!c.live || !pending(c)) continue;
    if (!c.waiting_since) c.waiting_since = now;
    if (now - c.waiting_since > stall_ns) {
      drop(c);
      continue;
    }
    // A stream client with nothing of its own left unsent is written at once, from the wake:
    // waiting for the writable callback costs a poll a message.
    if (c.k == kind::stream && !lws_partial_buffered(c.wsi)) {
      if (on_writeable(c)) {
        c.live = false;
        lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
      }
      continue;
    }
    lws_callback_on_writable(c.wsi);
  }
  shared.picture_clients.store(pictures, std::memory_order_relaxed);
  shared.stream_clients.store(streams, std::memory_order_relaxed);
}

int on_wake() {
  uint64_t n;
  if (read(serve.lib_fd, &n, sizeof n) < 0) {
    // nothing there: a wake already taken
  }
  tick();
  return 0;
}

int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  session* s = static_cast<session*>(user);
  switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
      // What the kernel holds for a client that does not read is bounded too, so that one that
      // stalls is found stalled (and dropped) in seconds rather than after megabytes.
      int fd = int(reinterpret_cast<intptr_t>(in)), size = int(send_buffer);
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      return 0;
    }
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED:
      on_connection(wsi);
      return 0;
    case LWS_CALLBACK_HTTP:
      on_request(wsi);
      hang_now();
      return on_http(wsi, s, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_WRITEABLE:
      return on_http_writeable(wsi, s);
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
      on_request(wsi);
      hang_now();
      return on_upgrade(wsi);
    case LWS_CALLBACK_HTTP_BODY:  // read-only: a body is never wanted
      return -1;
    case LWS_CALLBACK_ESTABLISHED:
      if (client* c = find(wsi)) {
        on_established(*c);
        return 0;
      }
      return -1;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (client* c = find(wsi)) return on_writeable(*c);
      return -1;
    case LWS_CALLBACK_RECEIVE:
      return on_receive(wsi, find(wsi), len);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:  // nothing more may follow its answer
      if (client* c = find(wsi)) c->live = false;
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      on_gone(wsi);
      if (client* c = find(wsi)) *c = client{};
      return 0;
    case LWS_CALLBACK_RAW_RX_FILE:  // the run's wake
      return on_wake();
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

const lws_protocols protocols[] = {
    {"glovescope", callback, sizeof(session), max_message, 0, nullptr, picture_max},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

// A text frame is valid UTF-8 or the browser drops the connection: the title carries names as
// given (a receiver's path) and was cut to its length by whoever made it.
void on_title(const char* utf8, const char*) {
  char clean[sizeof serve.title];
  size_t n = serve_utf8(utf8, strlen(utf8), clean, sizeof clean, false);
  if (!strcmp(serve.title, clean)) return;
  memcpy(serve.title, clean, n + 1);
  ++serve.title_gen;
}

size_t put_dropped(char* o, size_t n) {
  int w = snprintf(o, n, "web: %llu dropped", static_cast<unsigned long long>(shared.dropped));
  return w < 0 ? 0 : size_t(w) < n ? size_t(w) : n - 1;
}
status_field field = {put_dropped, nullptr};

}  // namespace

bool serve_allow(const char* const* hosts, int n_hosts, const char* const* origins, int n_origins,
                 char* err, size_t errlen) {
  serve.policy = serve_policy{};
  constexpr int max = serve_policy::max_origins;
  if (n_hosts > max || n_origins > max) {
    snprintf(err, errlen, "glovescope: %s takes at most %d values, not %d",
             n_hosts > max ? "--allow-host" : "--allow-origin", max,
             n_hosts > max ? n_hosts : n_origins);
    return false;
  }
  for (int i = 0; i < n_hosts; ++i) {
    char name[256];
    int port;
    const char* h = hosts[i];
    char shown[128];
    serve_utf8(h, strlen(h), shown, sizeof shown, true);
    if (!serve_host_parse(h, strlen(h), name, sizeof name, &port) || port != -1) {
      snprintf(err, errlen,
               "glovescope: --allow-host '%s': not a host name or address without a port "
               "(studio.local, 192.168.1.20, [fe80::1])",
               shown);
      return false;
    }
    serve_names_add(serve.policy.here, name);
  }
  for (int i = 0; i < n_origins; ++i) {
    const char* o = origins[i];
    char canon[256], host[256];
    char shown[128];
    serve_utf8(o, strlen(o), shown, sizeof shown, true);
    if (!serve_origin_parse(o, strlen(o), canon, sizeof canon, host, sizeof host)) {
      snprintf(err, errlen,
               "glovescope: --allow-origin '%s': not an origin as a browser sends it: "
               "http://HOST[:PORT] or https://HOST[:PORT] with no path (https://editor.p5js.org), "
               "or null",
               shown);
      return false;
    }
    memcpy(serve.policy.origins[serve.policy.n_origins++], canon, strlen(canon) + 1);
  }
  return true;
}

namespace {

void* serve_thread(void*) {
  lws_sock_file_fd_type fd;
  fd.filefd = serve.lib_fd;
  if (!lws_adopt_descriptor_vhost(lws_get_vhost_by_name(serve.context, "default"),
                                  LWS_ADOPT_RAW_FILE_DESC, fd, "glovescope", nullptr))
    serve.lib_fd = -1;  // closed by the library
  while (!shared.stopping.load(std::memory_order_acquire)) lws_service(serve.context, 0);
  lws_context_destroy(serve.context);
  shared.stopped.store(true, std::memory_order_release);
  return nullptr;
}

// Wakes the thread; never blocks (an eventfd's count cannot fill up).
void wake() {
  uint64_t one = 1;
  if (write(serve.wake_fd, &one, sizeof one) < 0) {
    // the count is at its limit: the thread has been woken already
  }
}

// The thread, with every signal blocked (they are the run's), at the ordinary priority even if
// the run later takes a real-time one.
int start_thread() {  // 0, or why not
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  sched_param prio{};
  pthread_attr_setschedparam(&attr, &prio);
  int rc = pthread_create(&serve.thread, &attr, serve_thread, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return rc;
}

// The picture, when a page wants it: the screen at 60 frames a second at most, the title when it
// changes, and a frame at once for a page that has just come.
bool offer_picture(uint64_t now) {
  if (!shared.picture_clients.load(std::memory_order_relaxed)) return false;
  bool wanted = shared.whole_wanted.exchange(false, std::memory_order_relaxed);
  uint32_t v = screen_version();
  bool redraw = v != serve.offered_version && now - serve.last_frame >= frame_ns;
  if (serve.offered_any && !wanted && !redraw && serve.offered_title == serve.title_gen)
    return false;
  feed_frame& f = feed_frame_fill();
  f.version = v;
  f.title_gen = serve.title_gen;
  memcpy(f.title, serve.title, sizeof f.title);
  screen_rect drawn[48];
  feed_frame_draw(screen_pixels(), drawn, screen_take_drawn(drawn, 48));
  feed_frame_offer();
  if (v != serve.offered_version) serve.last_frame = now;
  serve.offered_version = v;
  serve.offered_title = serve.title_gen;
  serve.offered_any = true;
  return true;
}

}  // namespace

bool serve_open(const char* text, char* err, size_t errlen) {
  if (!serve_where_parse(text, serve.where, err, errlen)) return false;
  serve_where_names(serve.where, serve.policy.here);
  serve_refusals_reset(shared.refusals);
  lws_set_log_level(0, nullptr);
  lws_context_creation_info info;
  memset(&info, 0, sizeof info);
  info.port = serve.where.port;
  info.iface = serve.where.address;
  info.protocols = protocols;
  info.gid = gid_t(-1);
  info.uid = uid_t(-1);
  info.options = strchr(serve.where.address, ':') ? 0 : LWS_SERVER_OPTION_DISABLE_IPV6;
  // What a client may take of the server: a request's headers, how long it may take to send
  // them, how long an idle connection is kept, how many connections at once.
  info.max_http_header_data = 4096;
  info.max_http_header_pool = header_pool;
  info.timeout_secs = 5;
  info.timeout_secs_ah_idle = 5;
  info.keepalive_timeout = 5;
  info.fd_limit_per_thread = max_connections;
  info.server_string = "glovescope";
  serve.context = lws_create_context(&info);
  if (!serve.context) {
    snprintf(err, errlen, "glovescope: --serve '%s': cannot listen at %s port %d", text,
             serve.where.address, serve.where.port);
    return false;
  }
  lws_vhost* vhost = lws_get_vhost_by_name(serve.context, "default");
  int port = vhost ? lws_get_vhost_listen_port(vhost) : serve.where.port;
  char url[400];
  serve_where_url(serve.where, port, url, sizeof url);
  fprintf(stderr, "glovescope: serving %s\n", url);
  for (client& c : serve.clients) c = client{};
  for (connection& c : serve.conns) c = connection{};
  shared.dropped = 0;
  serve.title[0] = 0;
  serve.title_gen = 0;
  serve.offered_version = serve.offered_title = 0;
  serve.last_wake = serve.last_frame = 0;
  serve.arrivals_seen = 0;
  serve.wake_owed = serve.offered_any = false;
  serve.frame = nullptr;
  shared.stopping = shared.stopped = false;
  shared.picture_clients = shared.stream_clients = shared.connections = 0;
  shared.arrivals = 0;
  shared.whole_wanted = false;
  const char* h = getenv("GLOVESCOPE_TEST_HANG_SERVER");
  serve.hang_mode = !h                    ? hang::none
                    : !strcmp(h, "spin")  ? hang::spin
                    : !strcmp(h, "block") ? hang::block
                                          : hang::none;
  serve.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  serve.lib_fd = serve.wake_fd < 0 ? -1 : fcntl(serve.wake_fd, F_DUPFD_CLOEXEC, 0);
  feed_start();  // before the thread reads it
  int why = serve.lib_fd < 0 ? errno : start_thread();
  if (why) {
    feed_stop();
    if (serve.wake_fd >= 0) close(serve.wake_fd);
    if (serve.lib_fd >= 0) close(serve.lib_fd);
    serve.wake_fd = serve.lib_fd = -1;
    lws_context_destroy(serve.context);
    serve.context = nullptr;
    snprintf(err, errlen, "glovescope: --serve '%s': cannot start the server: %s", text,
             strerror(why));
    return false;
  }
  status_add(&field);
  status_title_also(on_title);
  return true;
}

// From the long waits: what the run holds for the server handed over, and the server woken for
// it (at most once a millisecond) when a client waits for it.  With nobody connected the thread
// sleeps in its own poll until someone comes, and the run only publishes.  Nothing here waits
// for the server's thread.
void serve_idle() {
  if (!serve.context) return;
  uint64_t now = clock_wall_ns();
  // While a request may be refused, the run looks again within wake_ns to say so; the count of
  // arrivals covers a connection that came and went between two looks.  Read before the
  // refusals, so that a refusal made before its connection closed is said now.
  uint64_t arrivals = shared.arrivals.load();
  bool listening = shared.connections.load() > 0 || arrivals != serve.arrivals_seen;
  serve.arrivals_seen = arrivals;
  // What the server refused that the user may want, said here rather than in its thread.
  char line[400];
  while (serve_refusal_line(shared.refusals, line, sizeof line)) status_note(line);
  bool streams = shared.stream_clients.load(std::memory_order_relaxed) > 0;
  bool pictures = shared.picture_clients.load(std::memory_order_relaxed) > 0;
  if (feed_publish() && streams) serve.wake_owed = true;
  if (offer_picture(now)) serve.wake_owed = true;
  if (!listening && !streams && !pictures) return;
  clock_wake_by(now + wake_ns);
  if ((streams || pictures) && now - serve.last_wake >= wake_ns)
    serve.wake_owed = true;  // for the clients' stall times
  if (!serve.wake_owed) return;
  if (now - serve.last_wake < service_ns) {
    clock_wake_by(serve.last_wake + service_ns);
    return;
  }
  serve.last_wake = now;
  serve.wake_owed = false;
  wake();
}

// Asks the thread to stop and gives it stop_ns: a thread that stops has closed every
// connection; one that does not (a fault in it, or the library) is left as it is, to end with
// the process, and said.
void serve_close() {
  if (!serve.context) return;
  status_title_also(nullptr);
  status_remove(&field);
  feed_stop();
  shared.stopping.store(true, std::memory_order_release);
  wake();
  uint64_t deadline = clock_wall_ns() + stop_ns;
  while (!shared.stopped.load(std::memory_order_acquire) && clock_wall_ns() < deadline) {
    timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  if (shared.stopped.load(std::memory_order_acquire)) {
    pthread_join(serve.thread, nullptr);
    close(serve.wake_fd);
  } else {
    fprintf(stderr, "glovescope: the web server did not stop; its connections end with the run\n");
  }
  serve.wake_fd = -1;
  serve.context = nullptr;
}

bool serve_built() {
  return true;
}

void serve_reset() {
  status_title_also(nullptr);
  status_remove(&field);
  serve = serve_state{};
  shared.dropped = 0;
  shared.stopping = shared.stopped = false;
  shared.picture_clients = shared.stream_clients = shared.connections = 0;
  shared.arrivals = 0;
  shared.whole_wanted = false;
  serve_refusals_reset(shared.refusals);
}
