// SPDX-License-Identifier: MIT
// A scenario's text, a line at a time, from a file, a pipe, standard input or memory, through
// one buffer, so that a scenario of any length costs no more memory than its longest line.
// What a reader reads is passed in: a load checks one while another plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// A line must fit in the buffer with its newline, which any line a person or a recording
// writes does by far.
inline constexpr size_t scenario_line_max = 65536;

struct scenario_reader {
  char path[4096] = "";
  int fd = -1;            // the file; -1 when the text is in memory
  bool seekable = false;  // a regular file or text in memory: it can start over
  const char* mem = nullptr;
  size_t mem_len = 0;
  char buf[scenario_line_max + 1];
  size_t len = 0, pos = 0;  // what buf holds, and how much of it is read
  uint64_t consumed = 0;    // bytes taken from the source, so a pipe knows it cannot start over
  uint64_t line = 0;        // the line last read, from 1
  bool at_end = false;
};

// Opens a file, a FIFO or a device to read.  false: one line in err, nothing open; a signal
// that ends the run while a FIFO waits for its writer is such a failure too (signal_pending()
// says so).
bool scenario_reader_open(scenario_reader& r, const char* path, char* err, size_t errlen);
// Text in memory, which must outlive the reader.
void scenario_reader_text(scenario_reader& r, const char* path, std::string_view text);
void scenario_reader_close(scenario_reader& r);
// Back to the first line: false when it cannot (a pipe that has been read from).
bool scenario_reader_rewind(scenario_reader& r);

// The next line, without its newline, in [*line, *line + *n).  1, 0 at the end, or -1 with
// one line in err: a line too long, a read that failed, or a signal that ends the run.
int scenario_reader_next(scenario_reader& r, const char** line, size_t* n, char* err,
                         size_t errlen);

// A scenario is text: a control byte other than a tab or a carriage return means another file.
constexpr bool scenario_text_byte(unsigned char c) {
  return !((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F);
}

// Fills err with "glovescope: PATH:LINE: " and the message; returns -1.  Words from the file
// go in through scenario_quoted, so that no byte of theirs reaches the terminal raw.
int scenario_fail(const scenario_reader& r, char* err, size_t errlen, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// [p, p + n) in out, printable ASCII as it is and every other byte as \xHH, cut to what out
// holds; returns out.
const char* scenario_quoted(const char* p, size_t n, char* out, size_t outlen);
