// SPDX-License-Identifier: MIT
// The call that gives a new recording its name without taking one that exists, gathered so
// that a test can stand in for a file system that lacks it (9p, CIFS, most FUSE file systems
// and some NFS servers have no RENAME_NOREPLACE).
#pragma once

struct outfile_syscalls {
  int (*renameat2)(int olddir, const char* oldname, int newdir, const char* newname,
                   unsigned flags);
};

// nullptr: back to the kernel's calls.
void outfile_set_syscalls(const outfile_syscalls* calls);
// For tests: the kernel's calls, no deadline, no file listed or held, as at load (no file is
// closed: each belongs to its output).
void outfile_reset();
