// SPDX-License-Identifier: MIT
// A new recording on file systems that lack the call that names it (9p, CIFS, most FUSE file
// systems, some NFS servers: no RENAME_NOREPLACE), through the stand-in table of that call: it
// is made all the same, and a name that someone else takes meanwhile is never taken from them.
#include "platform/common/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/common/outfile_sys.h"
#include "tests/doubles/rooms.h"

namespace {

std::string target;  // the recording's path, for a stand-in that takes its name first
int rename_errno;    // 0: the kernel's call
bool taken;          // the name is taken just before the call

void take_name() {
  FILE* f = fopen(target.c_str(), "wx");
  if (!f) return;
  fputs("theirs\n", f);
  fclose(f);
}

int fake_renameat2(int od, const char* on, int nd, const char* nn, unsigned flags) {
  if (taken) take_name();
  if (!rename_errno) return renameat2(od, on, nd, nn, flags);
  errno = rename_errno;
  return -1;
}
const outfile_syscalls stand_in = {fake_renameat2};

std::string slurp_file(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// The names in dir, but for "." and "..".
std::string names(const std::string& dir) {
  std::string out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out += std::string(e->d_name) + " ";
    closedir(d);
  }
  return out;
}

TEST(Outfile, ANewRecordingIsMadeWhereTheFileSystemCannotRenameWithoutReplacing) {
  struct fs {
    const char* what;
    int rename_errno;
    bool taken;
    const char* err;  // null: made
  };
  for (fs c : {
           fs{"every call", 0, false, nullptr},
           fs{"no RENAME_NOREPLACE (EINVAL)", EINVAL, false, nullptr},
           fs{"no renameat2 (ENOSYS)", ENOSYS, false, nullptr},
           fs{"no RENAME_NOREPLACE (EOPNOTSUPP)", EOPNOTSUPP, false, nullptr},
           fs{"the name taken before the rename", 0, true, "File exists"},
           fs{"the name taken, and no RENAME_NOREPLACE", EINVAL, true, "File exists"},
           fs{"the rename refused for its own reason", EACCES, false, "Permission denied"},
       }) {
    SCOPED_TRACE(c.what);
    std::string dir = ::testing::TempDir() + "/gs_outfile_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    target = dir + "/rec.txt";
    std::string out = in_fresh_rooms([&] {
      rename_errno = c.rename_errno;
      taken = c.taken;
      outfile_set_syscalls(&stand_in);
      static char buf[4096];
      static outfile f;
      char err[512] = "";
      if (!outfile_create(f, target.c_str(), "recording", outfile_mode::grow, buf, sizeof buf, err,
                          sizeof err))
        return std::string(err);
      // Grown in place: under its own name from the start, and locked against another run.
      struct stat by_name, open_one;
      if (stat(target.c_str(), &by_name) != 0 || fstat(f.fd, &open_one) != 0 ||
          by_name.st_ino != open_one.st_ino)
        return std::string("not under its own name while it grows");
      int other = open(target.c_str(), O_RDONLY);
      bool locked = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(other);
      if (!locked) return std::string("not locked");
      outfile_put(f, "sample 1 2 3 4 5 6\n", 19);
      if (!outfile_finish(f, err, sizeof err)) return std::string(err);
      return std::string("made");
    });
    if (c.err) {
      EXPECT_NE(out.find("glovescope: cannot create recording "), std::string::npos) << out;
      EXPECT_NE(out.find(c.err), std::string::npos) << out;
      EXPECT_EQ(slurp_file(target), c.taken ? "theirs\n" : "");
    } else {
      EXPECT_EQ(out, "made");
      EXPECT_EQ(slurp_file(target), "sample 1 2 3 4 5 6\n");
    }
    // Nothing else is left beside it: no temporary file.
    std::string left = names(dir);
    EXPECT_TRUE(left == "" || left == "rec.txt ") << left;
    unlink(target.c_str());
    rmdir(dir.c_str());
  }
}

}  // namespace
