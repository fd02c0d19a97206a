// SPDX-License-Identifier: MIT
// The usage line and --help, made from the option table and the backends' registries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/option_table.h"
#include "driver/options.h"
#include "platform/port/registry.h"
#include "platform/video/registry.h"

namespace cli {

void join(text& t, const char* items, const char* sep, const char* last) {
  for (const char* bar; (bar = strchr(items, '|')); items = bar + 1) {
    t.add(items, size_t(bar - items));
    t.add(strchr(bar + 1, '|') ? sep : last);
  }
  t.add(items);
}

namespace {

constexpr size_t width = 79;  // --help fits an 80-column terminal
constexpr size_t help_col = 20;

// One unbreakable piece of text after what is already on the line: on this line if it fits in
// `width`, else on the next, after `indent` blanks.
void wrap_piece(text& t, size_t& line_start, const char* s, size_t len, size_t indent) {
  bool first = t.n == line_start || t.buf[t.n - 1] == ' ';
  if (t.n - line_start + (first ? 0 : 1) + len > width && t.n - line_start > indent) {
    t.add("\n");
    line_start = t.n;
    t.pad_to(indent, line_start);
  } else if (!first) {
    t.add(" ");
  }
  t.add(s, len);
}

// The words of s, wrapped so.
void wrap(text& t, size_t& line_start, const char* s, size_t indent) {
  while (*s) {
    while (*s == ' ') ++s;
    size_t w = strcspn(s, " ");
    if (w) wrap_piece(t, line_start, s, w, indent);
    s += w;
  }
}

// A backend as its option's help lists it: its forms, '|'-separated, and what it is.
struct listed {
  const char* forms;
  const char* help;
};

// "a or b (what a is), c (what c is)", after `lead` when there is one: the help of an option
// whose values are the backends of a registry.
void list_help(text& t, const char* lead, int n, listed (*at)(int)) {
  if (lead) t.add(lead);
  for (int i = 0; i < n; ++i) {
    listed b = at(i);
    if (i || lead) t.add(", ");
    join(t, b.forms, " or ", " or ");
    t.add(" (");
    t.add(b.help);
    t.add(")");
  }
}

}  // namespace

const char* port_forms() {
  static text t;
  if (t.n) return t.buf;
  for (int i = 0; i < port_backends(); ++i) {
    if (i) t.add("|");
    t.add(port_backend_at(i)->forms);
  }
  return t.buf;
}

const char* port_help() {
  static text t;
  if (!t.n)
    list_help(t, nullptr, port_backends(), [](int i) {
      const port_backend* b = port_backend_at(i);
      return listed{b->forms, b->help};
    });
  return t.buf;
}

const char* video_forms() {
  static text t;
  if (t.n) return t.buf;
  t.add("auto");
  for (int i = 0; i < video_backends(); ++i) {
    t.add("|");
    t.add(video_backend_at(i)->name);
  }
  return t.buf;
}

const char* video_help() {
  static text t;
  if (!t.n)
    list_help(t, "auto (the first of these that can open: a window when a display is reachable)",
              video_backends(), [](int i) {
                const video_backend* b = video_backend_at(i);
                return listed{b->name, b->help};
              });
  return t.buf;
}

namespace {

const char* usage() {
  static text t;
  if (t.n) return t.buf;
  size_t line_start = 0;
  t.add("usage: glovescope");
  const size_t indent = t.n + 1;
  for (size_t i = 0; i < table_size; ++i) {
    const option_spec& o = table[i];
    char item[256];
    const char* value = o.usage ? o.usage() : o.metavar;
    if (value)
      snprintf(item, sizeof item, "[%s %s]", o.name, value);
    else
      snprintf(item, sizeof item, "[%s]", o.name);
    wrap_piece(t, line_start, item, strlen(item), indent);
  }
  t.add("\n");
  return t.buf;
}

// After the options: what the video backends say of themselves (the window: its mouse table).
text* more;  // the help being made

void more_paragraph(const char* s) {
  more->add("\n");
  size_t line_start = more->n;
  wrap(*more, line_start, s, 0);
  more->add("\n");
}

void more_row(const char* left, const char* right) {
  size_t line_start = more->n;
  more->add("  ");
  more->add(left);
  more->pad_to(help_col, line_start);
  wrap(*more, line_start, right, help_col);
  more->add("\n");
}

}  // namespace

[[noreturn]] void help(options&, const char*) {
  static text t;
  t.add(usage());
  t.add(
      "\nShows what a glove on the parallel port reports: the raw bytes, a strip chart of\n"
      "x and y, and a box that follows the hand.  Any key ends it.\n\n");
  for (size_t i = 0; i < table_size; ++i) {
    const option_spec& o = table[i];
    size_t line_start = t.n;
    t.add("  ");
    t.add(o.name);
    if (o.metavar) {
      t.add(" ");
      t.add(o.metavar);
    }
    if (t.n - line_start + 2 > help_col) {  // two blanks at least before the text
      t.add("\n");
      line_start = t.n;
    }
    t.pad_to(help_col, line_start);
    wrap(t, line_start, o.help ? o.help : o.help_of(), help_col);
    t.add("\n");
  }
  t.add("\nAn option's value may also follow an equals sign: --time=30.\n");
  t.add("\n");
  size_t line_start = t.n;
  wrap(t, line_start,
       "In scripts: with standard output redirected and no --readout, the readout goes there as "
       "--readout stdout writes it, 27 characters a sample with no line breaks.  For one line "
       "a sample give --readout json or csv, the forms whose fields stay as they are from one "
       "version to the next (new ones are only added), or lines or scenario.",
       0);
  t.add("\n");
  more = &t;
  for (int i = 0; i < video_backends(); ++i) {
    const video_backend* b = video_backend_at(i);
    if (b->more_help) b->more_help(more_paragraph, more_row);
  }
  fputs(t.buf, stdout);
  exit(0);
}

}  // namespace cli
