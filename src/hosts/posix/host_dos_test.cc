// The POSIX host's file services: with its system calls replaced, the errno mapping and
// the loops over partial transfers; and a whole run over real files in a temporary
// directory with each file operation failed in turn.
#include "platform/host_dos.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/posix/mapped_store.h"
#include "hosts/posix/in_directory_test.h"
#include "hosts/posix/system_calls.h"
#include "platform/interrupt.h"
#include "run/run_sequence.h"
#include "board/version.h"
#include "testing/faulty_dos.h"
#include "testing/test_platform.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


using PosixCalls = InDirectory;

// Every call of the table below moves at most three bytes, and every other one is cut
// short by a signal first.
int interrupted = 0;
ssize_t Bit(ssize_t n) {
  if (++interrupted % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return n < 3 ? n : 3;
}
ssize_t SlowPread(int fd, void* b, size_t s, off_t o) {
  const ssize_t n = Bit(static_cast<ssize_t>(s));
  return n < 0 ? n : RealSystemCalls().pread(fd, b, static_cast<size_t>(n), o);
}
ssize_t SlowPwrite(int fd, const void* b, size_t s, off_t o) {
  const ssize_t n = Bit(static_cast<ssize_t>(s));
  return n < 0 ? n : RealSystemCalls().pwrite(fd, b, static_cast<size_t>(n), o);
}

TEST_F(PosixCalls, PartialAndInterruptedTransfersAreCarriedOn) {
  WriteAll("F", std::vector<uint8_t>(100, 'x'));
  HostSystemCalls().pread = SlowPread;
  HostSystemCalls().pwrite = SlowPwrite;
  const auto dos = MakeHostDos();
  DosHandle h = -1;
  ASSERT_TRUE(dos->Open("F", kOpenReadWriteDenyNone, h).ok());
  const std::string text = "a line of text that takes many calls\r\n";
  size_t moved = 0;
  ASSERT_TRUE(dos->Seek(h, 10).ok());
  EXPECT_TRUE(dos->Write(h, text.data(), text.size(), moved).ok());
  EXPECT_EQ(moved, text.size());
  std::string back(text.size(), '\0');
  ASSERT_TRUE(dos->Seek(h, 10).ok());
  EXPECT_TRUE(dos->Read(h, back.data(), back.size(), moved).ok());
  EXPECT_EQ(back, text);
  // At the end of the file a read is short, with no error.
  ASSERT_TRUE(dos->Seek(h, 95).ok());
  EXPECT_TRUE(dos->Read(h, back.data(), 20, moved).ok());
  EXPECT_EQ(moved, 5u);
  EXPECT_TRUE(dos->Close(h).ok());
}

// Each errno of a failing call, and the DOS error the run reports for it.
int injectedErrno = 0;
int FailingOpen(const char*, int, mode_t) {
  errno = injectedErrno;
  return -1;
}
ssize_t FailingPwrite(int, const void*, size_t, off_t) {
  errno = injectedErrno;
  return -1;
}
ssize_t FailingWrite(int, const void*, size_t) {
  errno = injectedErrno;
  return -1;
}
int FailingLock(int, int, struct flock*) {
  errno = injectedErrno;
  return -1;
}

TEST_F(PosixCalls, EachErrnoBecomesItsDosError) {
  WriteAll("F", std::vector<uint8_t>(10, 'x'));
  // A write is the record's or the log's (appending); 33, a record that stayed locked, is
  // a lock call's answer alone: EAGAIN and EDEADLK of a write, an unlock or an open are
  // their own failures.
  const struct {
    int error;
    int dosOpen, dosWrite, dosLock, dosUnlock;  // -1: a short count with no error (a full disk)
  } cases[] = {
      {ENOENT, 2, 2, 2, 2},       {ENOTDIR, 3, 3, 3, 3},     {ELOOP, 3, 3, 3, 3},
      {EMFILE, 4, 4, 4, 4},       {EACCES, 5, 5, 33, 5},     {EROFS, 5, 5, 5, 5},
      {EBADF, 6, 6, 6, 6},        {ENOMEM, 8, 8, 8, 8},      {ENOSPC, 5, -1, 33, 31},
      {EFBIG, 5, -1, 33, 31},     {EIO, 5, 29, 33, 31},      {ENOLCK, 1, 1, 1, 1},
      {EOPNOTSUPP, 1, 1, 1, 1},   {EAGAIN, 5, 29, 33, 31},   {EDEADLK, 5, 29, 33, 31},
  };
  for (const auto& c : cases) {
    injectedErrno = c.error;
    const auto dos = MakeHostDos();
    HostSystemCalls() = RealSystemCalls();
    HostSystemCalls().open = FailingOpen;
    DosHandle h = -1;
    EXPECT_EQ(dos->Open("F", kOpenReadWriteDenyNone, h).error, c.dosOpen) << c.error;
    HostSystemCalls() = RealSystemCalls();
    ASSERT_TRUE(dos->Open("F", kOpenReadWriteDenyNone, h).ok());
    HostSystemCalls().pwrite = FailingPwrite;
    size_t moved = 0;
    const DosStatus wrote = dos->Write(h, "abc", 3, moved);
    EXPECT_EQ(wrote.ok() ? -1 : wrote.error, c.dosWrite) << c.error;
    EXPECT_EQ(moved, 0u) << c.error;
    HostSystemCalls().lock = FailingLock;
    const DosStatus locked = dos->Lock(h, 0, 5, 0);
    EXPECT_EQ(locked.error, c.dosLock) << c.error;
    // "Cannot lock at all" is remembered, for the run's word on it.
    EXPECT_EQ(dos->LocksUnavailable(), c.dosLock == 1) << c.error;
    const DosStatus unlocked = dos->Unlock(h, 0, 5);
    EXPECT_EQ(unlocked.error, c.dosUnlock) << c.error;
    EXPECT_FALSE(unlocked.reason.empty()) << c.error;
    HostSystemCalls() = RealSystemCalls();
    EXPECT_TRUE(dos->Close(h).ok());
    // The log's write, at the end of the file.
    DosHandle log = -1;
    ASSERT_TRUE(dos->OpenAppending("F", kOpenReadWrite, log).ok());
    HostSystemCalls().write = FailingWrite;
    const DosStatus appended = dos->Write(log, "abc", 3, moved);
    EXPECT_EQ(appended.ok() ? -1 : appended.error, c.dosWrite) << c.error;
    HostSystemCalls() = RealSystemCalls();
    EXPECT_TRUE(dos->Close(log).ok());
  }
}

// The directory's entries, as the log's history lists them and as a name is found in any
// case: a directory that cannot be opened or read is its DOS error, and a name looked up
// in one is the name as given.
DIR* FailingOpendir(const char*) {
  errno = injectedErrno;
  return nullptr;
}
int entriesRead = 0;
dirent* FailingReaddir(DIR* directory) {
  if (++entriesRead <= 1) return RealSystemCalls().readdir(directory);
  errno = injectedErrno;
  return nullptr;
}
int directoriesOpen = 0;
DIR* CountedOpendir(const char* path) {
  DIR* const dir = RealSystemCalls().opendir(path);
  if (dir != nullptr) ++directoriesOpen;
  return dir;
}
int CountedClosedir(DIR* directory) {
  --directoriesOpen;
  return RealSystemCalls().closedir(directory);
}

TEST_F(PosixCalls, ADirectoryThatCannotBeListedIsItsDosError) {
  WriteAll("USER.LST", std::vector<uint8_t>(10, 'x'));
  const struct {
    int error;
    int dosOpen, dosRead;  // of the directory, and of a read of its entries
  } cases[] = {
      {ENOENT, 2, 2}, {ENOTDIR, 3, 3}, {EACCES, 5, 5}, {ENOMEM, 8, 8}, {EIO, 3, 31}, {EMFILE, 4, 4},
  };
  for (const auto& c : cases) {
    injectedErrno = c.error;
    const auto dos = MakeHostDos();
    std::vector<std::string> names;
    HostSystemCalls() = RealSystemCalls();
    HostSystemCalls().opendir = FailingOpendir;
    EXPECT_EQ(dos->ListNames(".", names).error, c.dosOpen) << c.error;
    // The name in another case is not found without the directory's entries.
    DosHandle h = -1;
    EXPECT_EQ(dos->Open("user.lst", kOpenReadDenyNone, h).error, kFileNotFound) << c.error;
    HostSystemCalls() = RealSystemCalls();
    HostSystemCalls().opendir = CountedOpendir;
    HostSystemCalls().readdir = FailingReaddir;
    HostSystemCalls().closedir = CountedClosedir;
    entriesRead = 0;
    names.clear();
    EXPECT_EQ(dos->ListNames(".", names).error, c.dosRead) << c.error;
    EXPECT_EQ(directoriesOpen, 0) << c.error;
  }
  HostSystemCalls() = RealSystemCalls();
  const auto dos = MakeHostDos();
  std::vector<std::string> names;
  ASSERT_TRUE(dos->ListNames(".", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"USER.LST"});
  DosHandle h = -1;
  ASSERT_TRUE(dos->Open("user.lst", kOpenReadDenyNone, h).ok());
  EXPECT_TRUE(dos->Close(h).ok());
}

// Without /proc the file is opened by its name once more, not waiting on what the name
// leads to, and then made to wait as any other: a descriptor whose flags cannot be read
// or set is not kept.
int NoProc(const char* path, int flags, mode_t mode) {
  if (std::string_view(path).starts_with("/proc/self/fd/")) {
    errno = ENOENT;
    return -1;
  }
  return RealSystemCalls().open(path, flags, mode);
}
long OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}
int failedFlagsCommand = 0;
std::vector<int> flagsSet;
int RecordedFileFlags(int fd, int command, int flags) {
  if (command == failedFlagsCommand) {
    errno = injectedErrno;
    return -1;
  }
  const int result = RealSystemCalls().fileFlags(fd, command, flags);
  if (command == F_GETFL) flagsSet.push_back(result);
  if (command == F_SETFL) flagsSet.push_back(flags);
  return result;
}

TEST_F(PosixCalls, WithoutProcTheNameIsOpenedAgainAndMadeToWait) {
  WriteAll("F", std::vector<uint8_t>(10, 'x'));
  HostSystemCalls().open = NoProc;
  HostSystemCalls().fileFlags = RecordedFileFlags;
  const auto dos = MakeHostDos();
  DosHandle h = -1;
  failedFlagsCommand = 0;
  const auto before = OpenDescriptors();
  ASSERT_TRUE(dos->Open("F", kOpenReadWriteDenyNone, h).ok());
  ASSERT_EQ(flagsSet.size(), 2u);
  EXPECT_NE(flagsSet[0] & O_NONBLOCK, 0);
  EXPECT_EQ(flagsSet[1], flagsSet[0] & ~O_NONBLOCK);
  EXPECT_TRUE(dos->Close(h).ok());
  for (const int command : {F_GETFL, F_SETFL}) {
    for (const auto& [error, dosError] : {std::pair{EBADF, 6}, std::pair{EIO, 5}}) {
      failedFlagsCommand = command;
      injectedErrno = error;
      EXPECT_EQ(dos->Open("F", kOpenReadWriteDenyNone, h).error, dosError) << command << " " << error;
    }
  }
  // Nothing was left open by the opens refused.
  EXPECT_EQ(OpenDescriptors(), before);
}

// The directory's name, on a buffer made larger as long as it is too small; a directory
// with no name to give is said in words.
int cwdCalls = 0;
char* SmallBufferCwd(char* buffer, size_t size) {
  ++cwdCalls;
  if (size < 8192) {
    errno = ERANGE;
    return nullptr;
  }
  return RealSystemCalls().getcwd(buffer, size);
}
char* GoneCwd(char*, size_t) {
  errno = ENOENT;
  return nullptr;
}

TEST_F(PosixCalls, TheCurrentDirectoryByNameOrInWords) {
  const auto dos = MakeHostDos();
  HostSystemCalls().getcwd = SmallBufferCwd;
  EXPECT_EQ(dos->CurrentDirectory(), dir.string());
  EXPECT_EQ(cwdCalls, 2);
  HostSystemCalls().getcwd = GoneCwd;
  EXPECT_EQ(dos->CurrentDirectory(), "the current directory");
}

// A whole run on the POSIX host over real files, each of its file operations failed in
// turn (DOS errors 5 and 29, and half transfers for reads and writes): the exit code is
// the failure's, and every record is as it was or has its one bit and its log line.
using RealFiles = InDirectory;

std::vector<uint8_t> SweepBoard() {
  return Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1), "", 0x11),
                MakeUser("JANE ROE", "Jane Roe", PackDate(1975, 3, 15), "", 0x22),
                MakeUser("KID", "Kid", PackDate(2022, 6, 1), "", 0x33),
                MakeUser("OLD HAND", "Old Hand", PackDate(1960, 6, 1), "AC", 0x44),
                MakeUser("JOHN DOE", "John Doe", PackDate(1980, 1, 2), "Z", 0x55)});
}

struct HostRun {
  std::unique_ptr<Dos> host = MakeHostDos();
  FaultyDos faults{*host};
  TestTerminal terminal;
  Console console;
  RunState run{console, faults};
  RunEnding ending;
  HostRun() {
    InitConsole(console, terminal);
    ClearInterrupt();
  }
  int Run() { return RunProgram(run, "A 18", ending); }
};

TEST_F(RealFiles, EveryFailureInTurnOnThePosixHost) {
  const std::string history = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";
  const auto fresh = [&] {
    WriteAll("USER.LST", SweepBoard());
    WriteAll("WENDLO.LOG", {history.begin(), history.end()});
  };
  fresh();
  std::vector<std::string> journal;
  {
    HostRun complete;
    ASSERT_EQ(complete.Run(), 0);
    journal = complete.faults.journal;
  }
  ASSERT_GT(journal.size(), 20u);
  ASSERT_EQ(journal[0], "open USER.LST 66");
  ASSERT_EQ(journal[1], ExclusionLockEntry());
  ASSERT_EQ(journal[2], "open WENDLO.LOG 66");
  ASSERT_EQ(journal.back(), "close USER.LST");
  int runs = 0;
  for (long k = 1; k <= static_cast<long>(journal.size()); ++k) {
    const std::string op = journal[k - 1].substr(0, journal[k - 1].find(' '));
    std::vector<InjectedFailure> failures = {{k, 5, false}, {k, 29, false}};
    if (op == "read" || op == "write") failures.push_back({k, 0, true});
    for (const auto& failure : failures) {
      fresh();
      HostRun t;
      t.faults.failure = failure;
      const int code = t.Run();
      ++runs;
      const std::string what = "operation " + std::to_string(k) + " " + journal[k - 1] +
                               (failure.shortTransfer ? " short" : " error " + std::to_string(failure.error));
      // The handle that keeps other runs out, opened first and closed last: one that
      // cannot be opened is left to the existence test, its close changes nothing. The
      // existence tests take a failure for an absent file: the log's is made anew (here
      // it is there: the run goes on), the user file's is the missing-file alert.
      const bool holdOpenOrClose = k == 1 || k == static_cast<long>(journal.size());
      const long userTest =
          std::find(journal.begin() + 1, journal.end(), "open USER.LST 66") - journal.begin() + 1;
      const bool existenceTest = k == 3 || k == 4 || k == userTest || k == userTest + 1;
      if (journal[k - 1] == "samefile WENDLO.LOG" || holdOpenOrClose ||
          (failure.shortTransfer && journal[k - 1] == "read WENDLO.LOG 65536")) {
        // A failed look at the log's name: the file the name opens is the one held. The
        // hold's open or close: the run as without it. A short read of the log read back
        // line by line: the next read gives the rest.
        EXPECT_EQ(code, 0) << what;
      } else if (!existenceTest) {
        const int expected = !failure.shortTransfer ? failure.error : op == "read" ? 100 : 101;
        EXPECT_EQ(code, expected) << what;
      } else {
        EXPECT_TRUE(code == 0 || code == 1) << what << ": " << code;
      }
      const auto before = SweepBoard();
      const auto after = ReadAll("USER.LST");
      const auto logBytes = ReadAll("WENDLO.LOG");
      const std::string log(logBytes.begin(), logBytes.end());
      ASSERT_EQ(after.size(), before.size()) << what;
      for (size_t n = 1; n * kUserRecordSize < before.size(); ++n) {
        const UserRecord then = RecordAt(before, n), now = RecordAt(after, n);
        const bool logged = log.find(" #" + std::to_string(n) + " - Age: ") != std::string::npos;
        if (then == now) {
          EXPECT_FALSE(logged) << what << " record " << n;
          continue;
        }
        UserRecord granted = then;
        GrantArFlag(granted, 'A');
        EXPECT_EQ(now, granted) << what << " record " << n;
        // Only the grant whose own log line failed may lack it.
        if (!logged) {
          EXPECT_EQ(journal[k - 1].rfind("write WENDLO.LOG", 0), 0u) << what << " record " << n;
        }
      }
      EXPECT_EQ(log.rfind(history, 0), 0u) << what;  // the history stays
    }
  }
  RecordProperty("injected_failures", runs);
}

// A log the run made is committed with its directory, once, before the run ends with 0;
// a log that was there already costs no directory sync.
int directorySyncs = 0;
int CountingFsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ++directorySyncs;
  return RealSystemCalls().fsync(fd);
}

TEST_F(RealFiles, AMadeLogIsCommittedWithItsDirectory) {
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "the log there already" : "the log made by the run");
    WriteAll("USER.LST", SweepBoard());
    if (!there) fs::remove("WENDLO.LOG");
    directorySyncs = 0;
    HostRun t;
    HostSystemCalls().fsync = CountingFsync;
    EXPECT_EQ(t.Run(), 0);
    HostSystemCalls() = RealSystemCalls();
    EXPECT_EQ(directorySyncs, there ? 0 : 1);
  }
}

// A look at the log's name that the system answers with an error (EIO, EACCES) is not the
// answer that the name leads elsewhere: the run goes on in the file it holds and writes
// no line twice. When the name does lead elsewhere meanwhile, the file it opens says so.
int FailingLogStat(const char* path, struct stat* st) {
  if (std::string_view(path).ends_with("WENDLO.LOG")) {
    errno = EIO;
    return -1;
  }
  return RealSystemCalls().stat(path, st);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(RealFiles, ALookAtTheLogsNameThatFailsDecidesNothing) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 300; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  const auto board = Board(users);
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "the log saved over meanwhile" : "the log left alone");
    WriteAll("USER.LST", board);
    fs::remove("WENDLO.LOG");
    HostRun t;
    HostSystemCalls().stat = FailingLogStat;
    int looks = 0;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (replaced && entry == "samefile WENDLO.LOG" && ++looks == 2) {
        const auto bytes = ReadAll("WENDLO.LOG");
        WriteAll("SAVED.LOG", bytes);
        fs::rename("SAVED.LOG", "WENDLO.LOG");
      }
    };
    EXPECT_EQ(t.Run(), 0);
    HostSystemCalls() = RealSystemCalls();
    const auto bytes = ReadAll("WENDLO.LOG");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(Count(log, "Started!"), 1u);
    EXPECT_EQ(Count(log, "Finished!"), 1u);
    for (int n = 1; n <= 300; ++n) {
      EXPECT_EQ(Count(log, " #" + std::to_string(n) + " - Age: "), 1u) << "record " << n;
    }
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// A bit changed through the host's mapping of the file, on real files: in the byte as the
// file holds it at that moment; past the end in the last page, a store that never reaches
// the file; in a page wholly past the end (the file cut after it was mapped), error 100.
// The file's length never changes. On a shared file system, one byte after a look at
// the length, and said.
using MappedBits = InDirectory;

// A change of bits on no condition of held bytes.
DosStatus SetBits(Dos& dos, DosHandle h, uint64_t offset, uint8_t mask, bool set) {
  BitChange change;
  change.offset = offset;
  change.mask = mask;
  change.set = set;
  BitChanged outcome = BitChanged::kMade;
  return dos.ChangeBits(h, change, outcome);
}

TEST_F(MappedBits, ChangeTheByteAsItIsNowAndNeverTheLength) {
  std::vector<uint8_t> bytes(5000, 0x10);
  WriteAll("USER.LST", bytes);
  const auto dos = MakeHostDos();
  DosHandle h = -1;
  ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
  EXPECT_TRUE(SetBits(*dos, h, 100, 0x02, true).ok());
  // Another program changes the same byte after the mapping was made: its bits stay.
  {
    std::fstream other("USER.LST", std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(101);
    other.put(static_cast<char>(0x81));
  }
  EXPECT_TRUE(SetBits(*dos, h, 101, 0x02, true).ok());
  EXPECT_TRUE(SetBits(*dos, h, 102, 0x10, false).ok());
  bytes[100] = 0x12;
  bytes[101] = 0x83;
  bytes[102] = 0x00;
  EXPECT_EQ(ReadAll("USER.LST"), bytes);
  // Past the end within the last page (4096 to 8191): done, and nothing reaches the file.
  EXPECT_TRUE(SetBits(*dos, h, 6000, 0x02, true).ok());
  EXPECT_EQ(ReadAll("USER.LST"), bytes);
  // A page wholly past the end.
  EXPECT_EQ(SetBits(*dos, h, 9000, 0x02, true).error, kDiskReadError);
  // Cut under the mapping: the page of the store is gone.
  ASSERT_EQ(truncate("USER.LST", 585), 0);
  EXPECT_EQ(SetBits(*dos, h, 4500, 0x02, true).error, kDiskReadError);
  EXPECT_EQ(fs::file_size("USER.LST"), 585u);
  // And a fault that is no store of ours still ends the process as before.
  EXPECT_DEATH(raise(SIGBUS), "");
  EXPECT_DEATH(
      {
        WriteAll("EMPTY", {});
        const int fd = open("EMPTY", O_RDWR);
        auto* page = static_cast<volatile uint8_t*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        std::exit(page[0]);
      },
      "");
  EXPECT_EQ(dos->StoresUnmapped(), nullptr);
  EXPECT_TRUE(dos->Close(h).ok());
}

// The file cut under the mapping, its length regrown before the fault is judged: the
// store faulted while the file reaches the byte, a write failure.
int RegrownAtTheLook(int fd, struct stat* st) {
  (void)RealSystemCalls().ftruncate(fd, 8192);
  return RealSystemCalls().fstat(fd, st);
}

// A store that faults is told by the file's length then: a cut that ends exactly at the
// byte leaves it beyond the end (100); a file that still reaches it failed the write (29).
TEST_F(MappedBits, AFaultIsBeyondTheEndOnlyWhereTheFileNoLongerReachesTheByte) {
  const struct {
    const char* what;
    int (*fstat)(int, struct stat*);
    int error;
  } cases[] = {{"cut to the byte's own offset", nullptr, kDiskReadError},
               {"long again when the fault is judged", RegrownAtTheLook, kWriteFault}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostSystemCalls() = RealSystemCalls();
    WriteAll("USER.LST", std::vector<uint8_t>(8192, 0x10));
    const auto dos = MakeHostDos();
    DosHandle h = -1;
    ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
    EXPECT_TRUE(SetBits(*dos, h, 100, 0x02, true).ok());  // the span mapped
    ASSERT_EQ(truncate("USER.LST", 4096), 0);
    if (c.fstat != nullptr) HostSystemCalls().fstat = c.fstat;
    EXPECT_EQ(SetBits(*dos, h, 4096, 0x02, true).error, c.error);
    HostSystemCalls() = RealSystemCalls();
    EXPECT_TRUE(dos->Close(h).ok());
  }
}

// The mappings made and unmapped, and the ranges written out, in turn.
std::vector<std::string> spanCalls;

void* RecordedMapping(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  void* span = RealSystemCalls().mmap(address, length, protection, flags, fd, offset);
  spanCalls.push_back("map " + std::to_string(offset) + " at " + std::to_string(reinterpret_cast<uintptr_t>(span)));
  return span;
}

int RecordedUnmapping(void* address, size_t length) {
  spanCalls.push_back("unmap at " + std::to_string(reinterpret_cast<uintptr_t>(address)));
  return RealSystemCalls().munmap(address, length);
}

int RecordedWriteback(int fd, off_t offset, off_t length) {
  spanCalls.push_back("write out " + std::to_string(offset) + " + " + std::to_string(length));
  return RealSystemCalls().startWriteback(fd, offset, length);
}

// A store in the next span keeps the last one mapped until the record lock it was made
// under is let go: its unmapping (which costs the longer the more pages were stored to)
// comes after the unlock; its pages are written out when asked (behind the log).
TEST_F(MappedBits, ASpanMovedOnFromGoesAfterTheUnlockAndIsWrittenOutWhenAsked) {
  constexpr uint64_t kSpan = MappedStore::kSpan;
  std::vector<uint8_t> bytes(kSpan + 5000, 0x10);
  WriteAll("USER.LST", bytes);
  HostSystemCalls() = RealSystemCalls();
  HostSystemCalls().mmap = RecordedMapping;
  HostSystemCalls().munmap = RecordedUnmapping;
  HostSystemCalls().startWriteback = RecordedWriteback;
  spanCalls.clear();
  const auto dos = MakeHostDos();
  DosHandle h = -1;
  ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
  ASSERT_TRUE(dos->Lock(h, 0, bytes.size(), 0).ok());
  EXPECT_TRUE(SetBits(*dos, h, 100, 0x02, true).ok());
  EXPECT_TRUE(SetBits(*dos, h, kSpan + 100, 0x02, true).ok());
  ASSERT_EQ(spanCalls.size(), 2u);
  const std::string first = spanCalls[0].substr(spanCalls[0].find(" at "));
  const std::string second = spanCalls[1].substr(spanCalls[1].find(" at "));
  EXPECT_EQ(spanCalls[0], "map 0" + first);
  EXPECT_EQ(spanCalls[1], "map " + std::to_string(kSpan) + second);
  ASSERT_TRUE(dos->Unlock(h, 0, bytes.size()).ok());
  EXPECT_EQ(spanCalls, (std::vector<std::string>{"map 0" + first, "map " + std::to_string(kSpan) + second,
                                                 "unmap" + first}));
  ASSERT_TRUE(dos->StartWriteback(h, 0, kSpan).ok());
  EXPECT_EQ(spanCalls.back(), "write out 0 + " + std::to_string(kSpan));
  EXPECT_TRUE(dos->Close(h).ok());
  EXPECT_EQ(spanCalls.back(), "unmap" + second);
  HostSystemCalls() = RealSystemCalls();
  bytes[100] = 0x12;
  bytes[kSpan + 100] = 0x12;
  EXPECT_EQ(ReadAll("USER.LST"), bytes);
}

int NetworkFileSystem(int fd, struct statfs* fs) {
  const int result = RealSystemCalls().fstatfs(fd, fs);
  fs->f_type = 0x6969;  // NFS
  return result;
}

void* RefusedMapping(void*, size_t, int, int, int, off_t) {
  errno = ENODEV;
  return MAP_FAILED;
}

TEST_F(MappedBits, WhereNotToBeMappedOneByteAfterALookAtTheLength) {
  for (const bool network : {true, false}) {
    SCOPED_TRACE(network ? "a network file system" : "a mapping refused");
    HostSystemCalls() = RealSystemCalls();
    if (network) {
      HostSystemCalls().fstatfs = NetworkFileSystem;
    } else {
      HostSystemCalls().mmap = RefusedMapping;
    }
    std::vector<uint8_t> bytes(5000, 0x10);
    WriteAll("USER.LST", bytes);
    const auto dos = MakeHostDos();
    DosHandle h = -1;
    ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
    EXPECT_TRUE(SetBits(*dos, h, 100, 0x02, true).ok());
    bytes[100] = 0x12;
    EXPECT_EQ(ReadAll("USER.LST"), bytes);
    EXPECT_NE(dos->StoresUnmapped(), nullptr);
    // Past the end: refused before any write, and the file stays as long as it was.
    EXPECT_EQ(SetBits(*dos, h, 5000, 0x02, true).error, kDiskReadError);
    EXPECT_EQ(ReadAll("USER.LST"), bytes);
    EXPECT_TRUE(dos->Close(h).ok());
  }
}

// A mapping refused for a whole span (a tight address-space limit) and not for a page.
void* OnlyPages(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (length > 65536) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return RealSystemCalls().mmap(address, length, protection, flags, fd, offset);
}

// Another program's copy landing in the instant after the flag's byte went to the file.
const char* copyAfterWrite = nullptr;
ssize_t WriteThenCopy(int fd, const void* buffer, size_t size, off_t offset) {
  const ssize_t n = RealSystemCalls().pwrite(fd, buffer, size, offset);
  if (copyAfterWrite != nullptr) {
    const std::vector<uint8_t> copy = ReadAll(copyAfterWrite);
    copyAfterWrite = nullptr;
    (void)RealSystemCalls().pwrite(fd, copy.data(), copy.size(), 0);
  }
  return n;
}

// A change made on condition of held bytes, on every path the host has (the mapped span,
// the pages where a span is refused, the bytes where no mapping is made): made where the
// file holds them; left where it holds others; and where they change in the instant of
// the byte path's write, the bit put back at once.
TEST_F(MappedBits, AChangeIsMadeOnlyWhileTheFileHoldsTheHeldBytes) {
  const struct {
    const char* what;
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    const char* unmapped;  // why standard error says the flags went as bytes, if it does
  } paths[] = {{"the span mapped", nullptr, nullptr},
               {"the span refused, its pages mapped", OnlyPages, nullptr},
               {"no mapping at all", RefusedMapping, "the mapping was refused"}};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.what);
    HostSystemCalls() = RealSystemCalls();
    if (path.mmap != nullptr) HostSystemCalls().mmap = path.mmap;
    std::vector<uint8_t> bytes(3 * 4096, 0x10);
    const uint8_t name[] = {4, 'J', 'A', 'N', 'E'};
    std::copy(std::begin(name), std::end(name), bytes.begin() + 4090);  // across a page's end
    WriteAll("USER.LST", bytes);
    const auto dos = MakeHostDos();
    DosHandle h = -1;
    ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
    BitChange change;
    change.offset = 4090 + 509;
    change.mask = 0x02;
    change.held[0] = HeldBytes{4090, name, sizeof name};
    BitChanged outcome = BitChanged::kMade;
    ASSERT_TRUE(dos->ChangeBits(h, change, outcome).ok());
    EXPECT_EQ(outcome, BitChanged::kMade);
    bytes[4090 + 509] = 0x12;
    EXPECT_EQ(ReadAll("USER.LST"), bytes);
    ASSERT_TRUE(dos->ChangeBits(h, change, outcome).ok());
    EXPECT_EQ(outcome, BitChanged::kAlready);
    // Another user there now: nothing changes.
    const uint8_t other[] = {4, 'J', 'O', 'H', 'N'};
    change.held[0].bytes = other;
    change.offset = 4090 + 510;
    ASSERT_TRUE(dos->ChangeBits(h, change, outcome).ok());
    EXPECT_EQ(outcome, BitChanged::kNotHeld);
    EXPECT_EQ(ReadAll("USER.LST"), bytes);
    if (path.unmapped != nullptr) {
      ASSERT_NE(dos->StoresUnmapped(), nullptr);
      EXPECT_NE(std::string(dos->StoresUnmapped()).find(path.unmapped), std::string::npos);
      // A copy of other users lands right after the byte went: the bit goes out again,
      // and every byte is the copy's.
      std::vector<uint8_t> copy(bytes.size(), 0x30);
      copy[4090] = 4;
      WriteAll("COPY", copy);
      change.held[0].bytes = name;
      HostSystemCalls().pwrite = WriteThenCopy;
      copyAfterWrite = "COPY";
      ASSERT_TRUE(dos->ChangeBits(h, change, outcome).ok());
      EXPECT_EQ(outcome, BitChanged::kUndone);
      EXPECT_EQ(ReadAll("USER.LST"), copy);
    } else {
      EXPECT_EQ(dos->StoresUnmapped(), nullptr);
    }
    EXPECT_TRUE(dos->Close(h).ok());
  }
  HostSystemCalls() = RealSystemCalls();
}

// Every mapping refused and the file cut to nothing in the instant before the byte's
// write: the write grows the file to the flag's byte (the byte path's one limit, which
// the pass's next look at the length ends with 100), and no byte but it is written.
ssize_t CutThenWrite(int fd, const void* buffer, size_t size, off_t offset) {
  (void)RealSystemCalls().ftruncate(fd, 0);
  return RealSystemCalls().pwrite(fd, buffer, size, offset);
}

TEST_F(MappedBits, OnTheBytePathACutBeforeTheWriteGrowsTheFileToTheByteAlone) {
  HostSystemCalls() = RealSystemCalls();
  HostSystemCalls().mmap = RefusedMapping;
  HostSystemCalls().pwrite = CutThenWrite;
  WriteAll("USER.LST", std::vector<uint8_t>(5000, 0x10));
  const auto dos = MakeHostDos();
  DosHandle h = -1;
  ASSERT_TRUE(dos->Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
  EXPECT_TRUE(SetBits(*dos, h, 2000, 0x02, true).ok());
  HostSystemCalls() = RealSystemCalls();
  std::vector<uint8_t> grown(2001, 0);
  grown[2000] = 0x12;
  EXPECT_EQ(ReadAll("USER.LST"), grown);
  uint64_t length = 0;
  ASSERT_TRUE(dos->Length(h, length).ok());
  EXPECT_EQ(length, 2001u);  // shorter than the 5000 the pass saw: its next look stops
  EXPECT_TRUE(dos->Close(h).ok());
}

// The test platform answers as the host does.
TEST(TestPlatformBits, AsThroughAMappingOfPages) {
  TestDos dos;
  dos.Bytes("USER.LST") = std::vector<uint8_t>(5000, 0x10);
  DosHandle h = -1;
  ASSERT_TRUE(dos.Open("USER.LST", kOpenReadWriteDenyNone, h).ok());
  EXPECT_TRUE(SetBits(dos, h, 100, 0x02, true).ok());
  EXPECT_EQ(dos.Bytes("USER.LST")[100], 0x12);
  EXPECT_TRUE(SetBits(dos, h, 6000, 0x02, true).ok());
  EXPECT_EQ(SetBits(dos, h, 9000, 0x02, true).error, kDiskReadError);
  EXPECT_EQ(dos.Bytes("USER.LST").size(), 5000u);
  dos.Bytes("USER.LST").clear();
  EXPECT_EQ(SetBits(dos, h, 0, 0x02, true).error, kDiskReadError);
  EXPECT_TRUE(dos.Bytes("USER.LST").empty());
}

}  // namespace
}  // namespace wendlo
