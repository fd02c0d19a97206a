// SPDX-License-Identifier: MIT
#include "tests/unit/fresh.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// The child runs body and writes its string into a pipe; the parent reads to end of file before
// reaping it, so long output cannot block both.
std::string run_fresh(const std::function<std::string()>& body) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  // Output still buffered would be duplicated in the child.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    std::string out = body();
    size_t off = 0;
    while (off < out.size()) {
      ssize_t n = write(p[1], out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += size_t(n);
    }
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // While the parent held this end, its read would never see end of file.
  close(p[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\n[child failed]";
  return out;
}
