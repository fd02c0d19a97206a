// SPDX-License-Identifier: MIT
// Where an output's path leads: the directory it is made in and its name there, and what it is
// now.  Two paths are one output when they lead to one file, or to one name in one directory
// for a file that does not exist yet; a character device (/dev/null, a terminal) takes any
// number of writers and is never one output with another.
#pragma once
#include <limits.h>
#include <sys/types.h>

struct outpath {
  char dir[PATH_MAX];       // the directory, absolute, through any links
  char name[NAME_MAX + 1];  // the file's name in it
  char given[PATH_MAX];     // a device, FIFO or socket is written by the name it was given
  bool exists;
  bool regular;  // a regular file, or none yet: written through a temporary file
  bool device;   // a character device
  dev_t dev;     // the file's, when it exists
  ino_t ino;
  dev_t dir_dev;  // the directory's, for a file not yet made
  ino_t dir_ino;
};

// false: errno says why (a path of PATH_MAX bytes or more is ENAMETOOLONG, not cut short).
bool outpath_resolve(const char* path, outpath& t);
bool outpath_same(const outpath& a, const outpath& b);
// Whether the output would land on the file open on fd (standard output, standard error).
bool outpath_is_fd(const outpath& t, int fd);
