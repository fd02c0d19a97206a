// SPDX-License-Identifier: MIT
// The hardware backends.  ppdev against a stand-in for the kernel: which calls it makes in
// which order, and what it tells the user when the device refuses.  Direct access for real, in
// a child process, since it may take the ports and give up root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>  // the request numbers of ppdev.h are built with it
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/port/backend.h"
#include "platform/port/io.h"
#include "platform/port/ppdev_sys.h"
#include "platform/port/registry.h"
#include "sim/port.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/rooms.h"
#include "tests/unit/fresh.h"

namespace {

// The device as the kernel shows it: a log of the calls, and the errors to give.
struct stand_in {
  std::vector<std::string> calls;
  int open_errno = 0;
  std::map<unsigned long, int> fails;  // request -> errno
  bool refuse_exclusive = false;       // PPCLAIM after PPEXCL fails with claim_errno
  int claim_errno = 0;
  bool fd_exclusive = false;
  unsigned char status = 0x5f;
  int next_fd = 7;
  int open_fds = 0;  // opened and not yet closed
  std::string dev_dir = "/nonexistent";
  mode_t mode = S_IFCHR | 0660;  // what the path is: a ppdev device unless a test says otherwise
  dev_t rdev = makedev(99, 0);
  dev_t opened_rdev = makedev(99, 0);  // what open finds there (another, if the path changed)
} dev;

const char* name_of(unsigned long r) {
  switch (r) {
    case PPEXCL:
      return "PPEXCL";
    case PPCLAIM:
      return "PPCLAIM";
    case PPRELEASE:
      return "PPRELEASE";
    case PPSETMODE:
      return "PPSETMODE";
    case PPDATADIR:
      return "PPDATADIR";
    case PPWDATA:
      return "PPWDATA";
    case PPRSTATUS:
      return "PPRSTATUS";
  }
  return "?";
}

int fake_stat(const char*, struct stat* st) {
  if (dev.open_errno == ENOENT) return errno = ENOENT, -1;
  *st = {};
  st->st_mode = dev.mode;
  st->st_rdev = dev.rdev;
  return 0;
}

int fake_fstat(int, struct stat* st) {
  *st = {};
  st->st_mode = dev.mode;
  st->st_rdev = dev.opened_rdev;
  return 0;
}

int fake_open(const char* path, int flags) {
  dev.calls.push_back(std::string("open ") + path +
                      (flags == (O_RDWR | O_CLOEXEC | O_NOCTTY) ? "" : " with odd flags"));
  dev.fd_exclusive = false;
  if (dev.open_errno) return errno = dev.open_errno, -1;
  ++dev.open_fds;
  return dev.next_fd;
}

int fake_ioctl(int fd, unsigned long r, void* arg) {
  std::string call = name_of(r);
  if (r == PPWDATA || r == PPSETMODE || r == PPDATADIR) {
    int v = r == PPWDATA ? *static_cast<unsigned char*>(arg) : *static_cast<int*>(arg);
    call += " " + std::to_string(v);
  }
  if (fd != dev.next_fd) call += " on a bad fd";
  dev.calls.push_back(call);
  if (auto f = dev.fails.find(r); f != dev.fails.end()) return errno = f->second, -1;
  if (r == PPEXCL) dev.fd_exclusive = true;
  if (r == PPCLAIM && dev.claim_errno && (dev.fd_exclusive || !dev.refuse_exclusive))
    return errno = dev.claim_errno, -1;
  if (r == PPRSTATUS) *static_cast<unsigned char*>(arg) = dev.status;
  return 0;
}

int fake_close(int fd) {
  dev.calls.push_back(fd == dev.next_fd ? "close" : "close a bad fd");
  --dev.open_fds;
  return 0;
}

ppdev_syscalls fake = {fake_stat, fake_fstat, fake_open, fake_ioctl, fake_close, nullptr, nullptr};

class Ppdev : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = stand_in{};
    fake.dev_dir = dev.dev_dir.c_str();
    fake.sysctl_dir = nullptr;
    ppdev_set_syscalls(&fake);
  }
  void TearDown() override {
    port_backend_named("ppdev")->close();
    ppdev_set_syscalls(nullptr);
  }
  int open(const char* arg = "/dev/parport0") {
    fake.dev_dir = dev.dev_dir.c_str();
    err[0] = 0;
    return port_backend_named("ppdev")->open(arg, err, sizeof err);
  }
  std::string calls() const {
    std::string s;
    for (const std::string& c : dev.calls) s += (s.empty() ? "" : ", ") + c;
    return s;
  }
  char err[512];
};

const std::string claimed = "open /dev/parport0, PPEXCL, PPCLAIM, PPSETMODE " +
                            std::to_string(IEEE1284_MODE_COMPAT) + ", PPDATADIR 0";

TEST_F(Ppdev, ClaimsExclusivelyThenDrivesTheRegistersThenReleasesBeforeClosing) {
  ASSERT_EQ(open(), 0) << err;
  EXPECT_EQ(calls(), claimed);
  dev.calls.clear();
  port_backend_named("ppdev")->write_data(3);
  port_backend_named("ppdev")->write_data(0);
  EXPECT_EQ(port_backend_named("ppdev")->read_status(), 0x5f);
  port_backend_named("ppdev")->close();
  EXPECT_EQ(calls(), "PPWDATA 3, PPWDATA 0, PPRSTATUS, PPRELEASE, close");
  dev.calls.clear();
  port_backend_named("ppdev")->close();  // a second close must not release what is no longer held
  EXPECT_EQ(calls(), "");
}

// On a stand-in wall clock that every look moves on by 10 ns, and sleeps that end exactly on
// time: once ppdev is the port, every wait lasts at least its length; on the simulated glove's
// virtual lines the same short waits take next to no time.
TEST_F(Ppdev, IsAHardwareBackendSoItsWaitsAreRealTime) {
  for (const char* port : {"ppdev", "sim"}) {
    std::string out = in_fresh_rooms([&] {
      use_fake_clock();
      char e[512];
      if (port_open(*port == 'p' ? port_backend_named(port) : &port_sim,
                    *port == 'p' ? "/dev/parport0" : "", e, sizeof e))
        return std::string(e);
      clock_set_unit_ns(1000);
      std::string r;
      for (uint32_t n : {6u, 150u, 1090u}) {
        uint64_t t0 = fake_time.t;
        clock_wait(n);
        r += (fake_time.t - t0 >= uint64_t(n) * 1000 ? "real " : "virtual ");
      }
      port_close();
      return r;
    });
    EXPECT_EQ(out, *port == 'p' ? "real real real " : "virtual virtual virtual ") << port;
  }
}

TEST_F(Ppdev, AFailedStatusReadLooksLikeAnUnpluggedGlove) {
  ASSERT_EQ(open(), 0) << err;
  dev.fails[PPRSTATUS] = EIO;
  EXPECT_EQ(port_backend_named("ppdev")->read_status(), 0xff);
}

// The kernel refuses an exclusive claim while lp is registered on the port (with ENXIO; other
// kernels with EBUSY): the port is then opened again and shared, and the user told so.
TEST_F(Ppdev, SharesThePortWhenAnotherDriverHasItRegistered) {
  for (int e : {EBUSY, ENXIO}) {
    SCOPED_TRACE(strerror(e));
    SetUp();
    dev.refuse_exclusive = true;
    dev.claim_errno = e;
    testing::internal::CaptureStderr();
    int rc = open();
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(calls(),
              "open /dev/parport0, PPEXCL, PPCLAIM, close, open /dev/parport0, PPCLAIM, "
              "PPSETMODE " +
                  std::to_string(IEEE1284_MODE_COMPAT) + ", PPDATADIR 0");
    EXPECT_NE(said.find("sharing"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    port_backend_named("ppdev")->close();
  }
}

// While a ppdev claim waits for a port, the kernel holds up every other ppdev call, so the
// program that has the port could not even let it go: a port the kernel says is claimed is
// refused at once.  One it says is free ("none") is shared as above.
TEST_F(Ppdev, APortAnotherProgramHasClaimedIsRefusedNotWaitedFor) {
  char tmpl[] = "/tmp/gs_sysXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl, active = d + "/parport2/devices/active";
  mkdir((d + "/parport2").c_str(), 0755);
  mkdir((d + "/parport2/devices").c_str(), 0755);
  for (const char* holder : {"ppdev1\n", "none\n"}) {
    SCOPED_TRACE(holder);
    SetUp();
    dev.rdev = dev.opened_rdev = makedev(99, 2);
    dev.refuse_exclusive = true;
    dev.claim_errno = ENXIO;
    fake.sysctl_dir = tmpl;
    std::ofstream(active) << holder;
    testing::internal::CaptureStderr();
    int rc = open("/dev/parport2");
    testing::internal::GetCapturedStderr();
    if (holder[0] == 'p') {
      EXPECT_EQ(rc, 2);
      EXPECT_EQ(std::string(err),
                "glovescope: /dev/parport2: the port is in use by ppdev1 (another program or "
                "driver has it claimed); end that program and start again");
      EXPECT_EQ(calls(), "open /dev/parport2, PPEXCL, PPCLAIM, close");
    } else {
      EXPECT_EQ(rc, 0) << err;
    }
    port_backend_named("ppdev")->close();
  }
  fake.sysctl_dir = nullptr;
  unlink(active.c_str());
  rmdir((d + "/parport2/devices").c_str());
  rmdir((d + "/parport2").c_str());
  rmdir(tmpl);
}

TEST_F(Ppdev, EachRefusalIsOneLineWithTheWayOutAndNothingIsWritten) {
  struct refusal {
    const char* what;
    int open_errno;
    unsigned long request;  // the call that fails, when open succeeds
    int request_errno;
    const char* want;
  };
  const refusal cases[] = {
      {"missing device", ENOENT, 0, 0, "is the parport_pc module loaded?"},
      {"no permission", EACCES, 0, 0, "sudo usermod -aG lp $USER"},
      {"busy, even shared", 0, PPCLAIM, EBUSY, "(lp: sudo rmmod lp) or another program"},
      {"held or absent", 0, PPCLAIM, ENXIO, "(lp: sudo rmmod lp) or another program"},
      {"no such port", ENXIO, 0, 0, "no port is behind this device"},
      {"not ppdev (EINVAL)", 0, PPEXCL, EINVAL, "not a ppdev device"},
      {"not ppdev (ENOTTY)", 0, PPEXCL, ENOTTY, "not a ppdev device"},
      {"anything else", EIO, 0, 0, strerror(EIO)},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    dev.open_errno = c.open_errno;
    if (c.request) dev.fails[c.request] = c.request_errno;
    EXPECT_EQ(open(), 2);
    std::string line = err;
    EXPECT_EQ(line.rfind("glovescope: /dev/parport0: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.want), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    std::string log = calls();
    EXPECT_EQ(log.find("PPWDATA"), std::string::npos) << log;
    EXPECT_EQ(dev.open_fds, 0) << "a device opened and never closed: " << log;
    // Closing after a refusal touches nothing.
    dev.calls.clear();
    port_backend_named("ppdev")->close();
    EXPECT_EQ(calls(), "");
  }
}

// Opening some devices does something by itself (a watchdog is armed by it): whatever is not a
// ppdev device is refused before it is opened, and what turns out to be another device once
// opened sees no ioctl.
TEST_F(Ppdev, WhatIsNotAPpdevDeviceIsNeverOpenedOrTouched) {
  struct other {
    const char* what;
    mode_t mode;
    dev_t rdev, opened_rdev;
    const char* calls;
  };
  const other cases[] = {
      {"a watchdog", S_IFCHR | 0600, makedev(10, 130), makedev(10, 130), ""},
      {"a terminal", S_IFCHR | 0620, makedev(4, 1), makedev(4, 1), ""},
      {"a disk", S_IFBLK | 0660, makedev(99, 0), makedev(99, 0), ""},
      {"a regular file", S_IFREG | 0644, 0, 0, ""},
      {"changed once opened", S_IFCHR | 0660, makedev(99, 0), makedev(10, 130),
       "open /dev/parport0, close"},
  };
  for (const other& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    dev.mode = c.mode;
    dev.rdev = c.rdev;
    dev.opened_rdev = c.opened_rdev;
    EXPECT_EQ(open(), 2);
    EXPECT_NE(std::string(err).find("not a ppdev device"), std::string::npos) << err;
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(dev.open_fds, 0);
  }
}

TEST_F(Ppdev, AMissingDeviceNamesThePortsThatDoExist) {
  char tmpl[] = "/tmp/gs_devXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dev.dev_dir = tmpl;
  for (const char* n : {"parport1", "parport0", "lp0", "parport"})
    std::ofstream(std::string(tmpl) + "/" + n);
  dev.open_errno = ENOENT;
  EXPECT_EQ(open("/dev/parport3"), 2);
  std::string d = tmpl;
  EXPECT_EQ(std::string(err), "glovescope: /dev/parport3: no such device (ports here: " + d +
                                  "/parport0 " + d + "/parport1)");
  for (const char* n : {"parport1", "parport0", "lp0", "parport"}) unlink((d + "/" + n).c_str());
  rmdir(tmpl);
}

// --probe's list: every ppdev device in the directory, in order, with its state; what is no
// ppdev device is left out; nothing is opened or claimed to find out.
std::vector<std::string> scanned;

TEST_F(Ppdev, TheScanListsThePpdevDevicesWithoutOpeningAny) {
  char tmpl[] = "/tmp/gs_devXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dev.dev_dir = tmpl;
  fake.dev_dir = dev.dev_dir.c_str();
  for (const char* n : {"parport1", "parport0", "lp0", "parport"})
    std::ofstream(std::string(tmpl) + "/" + n);
  std::string d = tmpl;
  auto scan = [] {
    scanned.clear();
    port_backend_named("ppdev")->scan([](const char* port, const char* about) {
      scanned.push_back(std::string(port) + ": " + about);
    });
    return scanned;
  };
  std::string state = "ppdev; free";  // the files are the test's own: open to it
  EXPECT_EQ(scan(),
            (std::vector<std::string>{d + "/parport0: " + state, d + "/parport1: " + state}));
  chmod((d + "/parport1").c_str(), 0);
  if (geteuid() != 0) {  // root may open anything
    EXPECT_EQ(scan()[1], d + "/parport1: ppdev; permission denied (join the lp group: sudo "
                             "usermod -aG lp $USER); free");
  }
  dev.mode = S_IFREG | 0644;  // no ppdev devices: nothing to list
  EXPECT_EQ(scan(), std::vector<std::string>{});
  EXPECT_EQ(calls(), "");
  for (const char* n : {"parport1", "parport0", "lp0", "parport"}) unlink((d + "/" + n).c_str());
  rmdir(tmpl);
}

TEST_F(Ppdev, NoDeviceGivenIsRefusedWithoutTouchingTheKernel) {
  EXPECT_EQ(open(""), 2);
  EXPECT_NE(std::string(err).find("ppdev:/dev/parport0"), std::string::npos) << err;
  EXPECT_EQ(calls(), "");
}

// ---- direct access ----

// Whatever this machine allows, open() either takes the ports or says in one line why not.
TEST(PortIo, OpensOrRefusesInOneLine) {
  std::string out = run_fresh([] {
    char err[512] = "";
    int rc = port_backend_named("io")->open("", err, sizeof err);
    if (rc == 0) port_backend_named("io")->close();
    return std::to_string(rc) + "|" + err;
  });
  SCOPED_TRACE(out);
  if (out.rfind("0|", 0) == 0) {
    EXPECT_EQ(out, "0|");
    return;
  }
  ASSERT_EQ(out.rfind("2|glovescope: ", 0), 0u);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_NE(out.find("ppdev"), std::string::npos) << "the way out is named";
}

// Once the ports are granted root is given up for good: who the process is afterwards.
TEST(PortIo, GivesUpRootToTheUserWhoStartedIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start from";
  struct start {
    const char* how;
    const char *sudo_uid, *sudo_gid;
    uid_t ruid;  // a set-user-id start: this real uid with effective root
    std::string want;
  };
  const start cases[] = {
      {"through sudo", "65534", "65534", 0, "0|uid 65534 65534 gid 65534 root back: no"},
      {"set-user-id root", nullptr, nullptr, 4321, "0|uid 4321 4321 gid 0 root back: no"},
      {"by root itself", nullptr, nullptr, 0, "0|uid 0 0 gid 0 root back: yes"},
      {"sudo from root", "0", "0", 0, "0|uid 0 0 gid 0 root back: yes"},
      {"a forged sudo", "nobody", "65534", 0,
       "2|glovescope: SUDO_UID/SUDO_GID do not name a user; not running as root"},
  };
  for (const start& c : cases) {
    SCOPED_TRACE(c.how);
    std::string out = run_fresh([&] {
      c.sudo_uid ? setenv("SUDO_UID", c.sudo_uid, 1) : unsetenv("SUDO_UID");
      c.sudo_gid ? setenv("SUDO_GID", c.sudo_gid, 1) : unsetenv("SUDO_GID");
      if (c.ruid && setresuid(c.ruid, 0, 0) != 0) return std::string("setresuid failed");
      char err[512] = "";
      int rc = port_io_drop_root(err, sizeof err);
      if (rc) return std::to_string(rc) + "|" + err;
      // None of root's groups may stay behind.
      gid_t groups[64];
      int n = getgroups(64, groups);
      bool root_group = std::find(groups, groups + std::max(n, 0), 0) != groups + n;
      bool back = setuid(0) == 0;
      return "0|uid " + std::to_string(getuid()) + " " + std::to_string(geteuid()) + " gid " +
             std::to_string(getegid()) + " root back: " + (back ? "yes" : "no") +
             (root_group && c.sudo_uid && !back ? " (root's group kept)" : "");
    });
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
