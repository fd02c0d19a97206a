// SPDX-License-Identifier: MIT
// Where an output's path leads, and when two paths are one output.
#include "platform/common/outpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

std::string dir() {
  static std::string d = [] {
    std::string t = ::testing::TempDir() + "/gs_outpath_" + std::to_string(getpid());
    mkdir(t.c_str(), 0700);
    mkdir((t + "/sub").c_str(), 0700);
    std::ofstream(t + "/file") << "x";
    if (symlink("file", (t + "/link").c_str()) != 0) ADD_FAILURE() << "symlink link";
    if (symlink("sub/new", (t + "/dangling").c_str()) != 0) ADD_FAILURE() << "symlink dangling";
    return t;
  }();
  return d;
}

TEST(Outpath, TwoPathsAreOneOutputWhenTheyLeadToOneFileOrOneNewName) {
  struct row {
    const char* a;
    const char* b;
    bool same;
  };
  const row rows[] = {
      {"/file", "/link", true},         // a file and a link to it
      {"/file", "/sub/../file", true},  // one file by two paths
      {"/new", "/sub/../new", true},    // one new name by two paths
      {"/sub/new", "/dangling", true},  // a new name and a dangling link to it
      {"/new", "/sub/new", false},      // one name in two directories
      {"/new", "/other", false},        // two names in one directory
      {"/file", "/new", false},         // a file and a new name
  };
  for (const row& r : rows) {
    outpath a, b;
    ASSERT_TRUE(outpath_resolve((dir() + r.a).c_str(), a)) << r.a;
    ASSERT_TRUE(outpath_resolve((dir() + r.b).c_str(), b)) << r.b;
    EXPECT_EQ(outpath_same(a, b), r.same) << r.a << " and " << r.b;
  }
}

// A character device takes any number of writers: two outputs on /dev/null are two outputs.
TEST(Outpath, ADeviceIsNeverOneOutputWithAnother) {
  outpath a, b;
  ASSERT_TRUE(outpath_resolve("/dev/null", a));
  ASSERT_TRUE(outpath_resolve("/dev/null", b));
  EXPECT_FALSE(outpath_same(a, b));
}

TEST(Outpath, APathTooLongIsRefusedNotCut) {
  std::string p = dir();
  while (p.size() < PATH_MAX + 10) p += "/.";
  outpath t;
  errno = 0;
  EXPECT_FALSE(outpath_resolve((p + "/x").c_str(), t));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(outpath_resolve(dir().c_str(), t));  // a directory is no output
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
