// The POSIX host's standard handles with their system calls replaced: which handle is
// taken for one of the board's files, and what a closed one gets.
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/posix/in_directory_test.h"
#include "hosts/posix/system_calls.h"

namespace wendlo {
namespace {

namespace fs = std::filesystem;

using StandardHandles = InDirectory;

void Make(const char* name) { std::ofstream(name) << "x"; }

int Fail(int error) {
  errno = error;
  return -1;
}

// Failures that leave what the call would have told in place: only the result says no.
int FstatFailing(int fd, struct stat* st) {
  RealSystemCalls().fstat(fd, st);
  return Fail(EIO);
}
int StatFailing(const char* path, struct stat* st) {
  RealSystemCalls().stat(path, st);
  return Fail(EACCES);
}
DIR* OpendirFailing(const char*) {
  errno = EACCES;
  return nullptr;
}

TEST_F(StandardHandles, AHandleIsTheFileOnlyWhenEveryLookSaysSo) {
  Make("user.lst");
  const int fd = ::open("user.lst", O_RDONLY);
  ASSERT_GE(fd, 0);
  const struct {
    const char* what;
    const char* name;
    void (*fault)(SystemCalls&);
    bool taken;
  } cases[] = {
      {"the name in another case", "USER.LST", [](SystemCalls&) {}, true},
      {"the exact name", "user.lst", [](SystemCalls&) {}, true},
      {"a handle whose fstat fails", "user.lst", [](SystemCalls& s) { s.fstat = FstatFailing; }, false},
      {"a name whose stat fails", "user.lst", [](SystemCalls& s) { s.stat = StatFailing; }, false},
      {"another case, the directory unreadable", "USER.LST",
       [](SystemCalls& s) { s.opendir = OpendirFailing; }, false},
      {"the exact name, the directory unreadable", "user.lst",
       [](SystemCalls& s) { s.opendir = OpendirFailing; }, true},
  };
  for (const auto& c : cases) {
    HostSystemCalls() = RealSystemCalls();
    c.fault(HostSystemCalls());
    EXPECT_EQ(StandardHandleIsFile(fd, c.name), c.taken) << c.what;
  }
  HostSystemCalls() = RealSystemCalls();
  // Two entries that differ only in case: neither is the one the name leads to.
  Make("User.Lst");
  EXPECT_FALSE(StandardHandleIsFile(fd, "USER.LST"));
  ::close(fd);
}

// A closed handle, as fcntl tells it, and what the open of the null device did.
int closedHandle = -1;
int openResult = 0;  // 0: the system's own open
std::vector<std::string> opened;
std::vector<int> openedFlags, closedDescriptors;

int FlagsWithOneClosed(int fd, int command, int flags) {
  if (command == F_GETFD && fd == closedHandle) return Fail(EBADF);
  return RealSystemCalls().fileFlags(fd, command, flags);
}
int FlagsFailing(int fd, int command, int flags) {
  if (command == F_GETFD && fd == closedHandle) return Fail(EIO);
  return RealSystemCalls().fileFlags(fd, command, flags);
}
int RecordedOpen(const char* path, int flags, mode_t mode) {
  opened.emplace_back(path);
  openedFlags.push_back(flags);
  if (openResult != 0) return Fail(openResult);
  return RealSystemCalls().open(path, flags, mode);
}
int RecordedClose(int fd) {
  closedDescriptors.push_back(fd);
  return RealSystemCalls().close(fd);
}

TEST_F(StandardHandles, AClosedHandleGetsTheNullDevice) {
  const struct {
    const char* what;
    int handle;
    int (*flags)(int, int, int);
    int openError;
    int closed;      // what SecureStandardHandles says
    int openFlags;   // of the null device's open, or -1 for none
    bool closesOne;  // the open's descriptor closed, as it is not the handle's
  } cases[] = {
      {"standard output closed, the open failing", 1, FlagsWithOneClosed, EMFILE, 2, O_WRONLY, false},
      {"standard input closed, another descriptor opened", 0, FlagsWithOneClosed, 0, 1, O_RDONLY, true},
      {"standard error closed, another descriptor opened", 2, FlagsWithOneClosed, 0, 4, O_WRONLY, true},
      {"fcntl failing otherwise: not closed", 2, FlagsFailing, 0, 0, -1, false},
  };
  for (const auto& c : cases) {
    HostSystemCalls() = RealSystemCalls();
    HostSystemCalls().fileFlags = c.flags;
    HostSystemCalls().open = RecordedOpen;
    HostSystemCalls().close = RecordedClose;
    closedHandle = c.handle;
    openResult = c.openError;
    opened.clear();
    openedFlags.clear();
    closedDescriptors.clear();
    EXPECT_EQ(SecureStandardHandles(), c.closed) << c.what;
    if (c.openFlags < 0) {
      EXPECT_TRUE(opened.empty()) << c.what;
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{"/dev/null"}) << c.what;
      EXPECT_EQ(openedFlags, std::vector<int>{c.openFlags}) << c.what;
    }
    EXPECT_EQ(closedDescriptors.size(), c.closesOne ? 1u : 0u) << c.what;
  }
}

// Standard output and error as fstat tells them: here, the files below; and the handles
// the null device was put on.
int outputFile = -1, errorFile = -1;
std::vector<int> detached;

int StandardHandlesOnFiles(int fd, struct stat* st) {
  if (fd == 1) fd = outputFile;
  else if (fd == 2) fd = errorFile;
  return RealSystemCalls().fstat(fd, st);
}
int RecordedDup2(int, int onto) {
  detached.push_back(onto);
  return onto;
}

TEST_F(StandardHandles, OnlyTheHandleOnABoardFileIsDetached) {
  Make("USER.LST");
  Make("wendlo.log");
  Make("screen.txt");
  outputFile = ::open("screen.txt", O_RDONLY);
  errorFile = ::open("wendlo.log", O_RDONLY);
  ASSERT_GE(outputFile, 0);
  ASSERT_GE(errorFile, 0);
  HostSystemCalls().fstat = StandardHandlesOnFiles;
  HostSystemCalls().dup2 = RecordedDup2;
  DetachStandardHandlesFrom("USER.LST", "WENDLO.LOG");
  EXPECT_EQ(detached, std::vector<int>{2});
  // Without the null device, the handle stays as it is.
  detached.clear();
  HostSystemCalls().open = [](const char*, int, mode_t) { return Fail(ENFILE); };
  DetachStandardHandlesFrom("USER.LST", "WENDLO.LOG");
  EXPECT_TRUE(detached.empty());
  ::close(outputFile);
  ::close(errorFile);
}

}  // namespace
}  // namespace wendlo
