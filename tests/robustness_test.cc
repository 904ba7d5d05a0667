// The real binary against the worst a board can do to it: killed at any moment,
// interrupted, sharing its files with busy programs, shown names built to attack the
// terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "board_gen.h"
#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;
using wendlo::board::BoardPlan;
using wendlo::board::MakeBoard;
using wendlo::board::ParseChosenUser;
using wendlo::board::Today;

constexpr size_t kRecord = 585;
constexpr size_t kFlagA = 509;  // A is bit 1 of the flags' first byte

// The record numbers the log's grant lines name, after the last "Started!".
std::vector<size_t> GrantLines(const std::string& log) {
  const size_t start = log.rfind("Started!");
  static const std::regex grant(R"( #(\d+) - Age: -?\d+ \* Given 'A' AR Flag\r\n)");
  std::vector<size_t> numbers;
  const std::string run = start == std::string::npos ? log : log.substr(start);
  for (std::sregex_iterator it(run.begin(), run.end(), grant), end; it != end; ++it) {
    numbers.push_back(std::stoul((*it)[1]));
  }
  return numbers;
}

void WaitMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

TEST_F(BoardTest, KilledOrStoppedAtAnyMomentLeavesEveryRecordWholeAndLogged) {
  BoardPlan plan{21, Today(), 30000, {}, 0};
  const auto original = MakeBoard(plan);
  WriteBytes(UserFile(), original);
  Result full;
  const double seconds = SecondsOf([&] { full = Run({"A", "18"}); });
  ASSERT_EQ(full.exitCode, 0);
  const auto finished = ReadBytes(UserFile());
  size_t totalGrants = 0;
  for (size_t at = 0; at < original.size(); at += kRecord) {
    totalGrants += !std::equal(original.begin() + static_cast<long>(at),
                               original.begin() + static_cast<long>(at + kRecord),
                               finished.begin() + static_cast<long>(at));
  }
  ASSERT_EQ(GrantLines(ReadText(dir / "WENDLO.LOG")).size(), totalGrants);
  // The pass runs between the pauses before it (1.5 s) and the credit screen's (1 s).
  const double passStart = 1.45, passEnd = seconds - 0.95;
  ASSERT_GT(passEnd, passStart + 0.05) << "the pass is too quick to be hit";

  const int runs = 24;
  for (int i = 0; i < runs; ++i) {
    WriteBytes(UserFile(), original);
    fs::remove(dir / "WENDLO.LOG");
    const int signal = i % 3 == 2 ? SIGTERM : SIGKILL;
    const double at = passStart + (passEnd - passStart) * i / (runs - 1);
    const pid_t pid = Start({"A", "18"});
    WaitMs(at * 1000);
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string what = "run " + std::to_string(i) + " at " + std::to_string(at) + " s";

    const auto after = ReadBytes(UserFile());
    ASSERT_EQ(after.size(), original.size()) << what;
    std::vector<size_t> changed;
    for (size_t n = 0; n * kRecord < after.size(); ++n) {
      const auto at0 = after.begin() + static_cast<long>(n * kRecord);
      const bool asBefore = std::equal(at0, at0 + kRecord, original.begin() + static_cast<long>(n * kRecord));
      const bool asAfter = std::equal(at0, at0 + kRecord, finished.begin() + static_cast<long>(n * kRecord));
      ASSERT_TRUE(asBefore || asAfter) << what << ": record " << n << " torn";
      if (!asBefore) changed.push_back(n);
    }
    const std::string log = ReadText(dir / "WENDLO.LOG");
    const auto lines = GrantLines(log);
    const std::set<size_t> logged(lines.begin(), lines.end());
    ASSERT_EQ(logged.size(), lines.size()) << what << ": a grant logged twice";
    for (size_t n : lines) {
      ASSERT_TRUE(std::binary_search(changed.begin(), changed.end(), n)) << what << ": " << n;
    }
    if (signal == SIGKILL) {
      ASSERT_TRUE(WIFSIGNALED(status)) << what;
      // Only the grant in flight may lack its line.
      ASSERT_LE(changed.size() - lines.size(), 1u) << what;
      if (changed.size() > lines.size()) {
        ASSERT_FALSE(logged.count(changed.back())) << what;
      }
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << what;
      EXPECT_EQ(WEXITSTATUS(status), 143) << what;
      EXPECT_EQ(changed.size(), lines.size()) << what;
      // Taken between two records, or on the credit screen after the run was complete.
      static const std::regex halt(
          R"( - Interrupted by a termination request\r\n[0-9/]{10} - [0-9:]{8} - Wendlo - Version 1\.10 - Halted!\r\n$)");
      const bool halted = std::regex_search(log, halt);
      const bool complete = log.ends_with("Wendlo - Version 1.10 - Finished!\r\n");
      EXPECT_TRUE(halted != complete) << what << "\n" << log.substr(log.size() - 200);
      EXPECT_TRUE(!complete || changed.size() == totalGrants) << what;
    }
    if (i % 6 == 0) {  // a run afterwards does the rest, and only the rest
      const Result rest = Run({"A", "18"});
      ASSERT_EQ(rest.exitCode, 0) << what;
      ASSERT_EQ(ReadBytes(UserFile()) == finished, true) << what;
      EXPECT_EQ(changed.size() + GrantLines(ReadText(dir / "WENDLO.LOG")).size(), totalGrants)
          << what;
    }
  }
}

// Locks a record range the way another board program or DOS emulator would (a classic
// fcntl lock), waiting for it.
void LockRange(int fd, off_t start, off_t length, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
  }
}

TEST_F(BoardTest, ProgramsUpdatingAndAppendingBesideThePassLoseNothing) {
  const size_t users = 20000;
  BoardPlan plan{31, Today(), static_cast<int>(users), {}, 0};
  const auto original = MakeBoard(plan);
  WriteBytes(UserFile(), original);
  BoardPlan newcomers{32, plan.today, 0, {}, 0};
  for (int i = 0; i < 40; ++i) newcomers.chosen.push_back(*ParseChosenUser("NEW|N|age=40|", plan.today));
  auto appended = MakeBoard(newcomers);
  appended.erase(appended.begin(), appended.begin() + kRecord);
  constexpr off_t kCounter = 570;  // a byte of each record this program does not interpret

  // One program updates other fields of random records for 3.5 s, each under its lock,
  // and reports how often it changed each record.
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  const pid_t updater = fork();
  if (updater == 0) {
    close(counts[0]);
    const int fd = open(UserFile().c_str(), O_RDWR);
    std::vector<uint32_t> changes(users + 1);
    std::mt19937 random(7);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < until) {
      const size_t n = 1 + random() % (users - 1);  // never the last user
      const off_t at = static_cast<off_t>(n * kRecord);
      LockRange(fd, at, kRecord, F_WRLCK);
      uint8_t record[kRecord];
      if (pread(fd, record, kRecord, at) != kRecord) _exit(1);
      ++record[kCounter];
      if (pwrite(fd, record, kRecord, at) != kRecord) _exit(1);
      LockRange(fd, at, kRecord, F_UNLCK);
      ++changes[n];
    }
    const auto bytes = changes.size() * sizeof changes[0];
    _exit(write(counts[1], changes.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
  }
  close(counts[1]);
  // Another holds the last user until well into the pass, and appends whole records,
  // each under the lock of its own range, before it lets go.
  const pid_t appender = fork();
  if (appender == 0) {
    const int fd = open(UserFile().c_str(), O_RDWR);
    const off_t last = static_cast<off_t>(users * kRecord);
    LockRange(fd, last, kRecord, F_WRLCK);
    WaitMs(2300);
    for (size_t i = 0; i < appended.size(); i += kRecord) {
      const off_t end = static_cast<off_t>(original.size() + i);
      LockRange(fd, end, kRecord, F_WRLCK);
      if (pwrite(fd, appended.data() + i, kRecord, end) != kRecord) _exit(1);
      LockRange(fd, end, kRecord, F_UNLCK);
      WaitMs(1);
    }
    LockRange(fd, last, kRecord, F_UNLCK);
    _exit(0);
  }
  WaitMs(100);
  const Result r = Run({"A", "18"});
  std::vector<uint32_t> changes(users + 1);
  const auto bytes = changes.size() * sizeof changes[0];
  size_t got = 0;
  for (ssize_t n; got < bytes && (n = read(counts[0], reinterpret_cast<char*>(changes.data()) + got,
                                            bytes - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  ASSERT_EQ(got, bytes);
  EXPECT_EQ(Reap(updater), 0);
  EXPECT_EQ(Reap(appender), 0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), original.size() + appended.size());
  uint64_t updates = 0;
  for (size_t n = 1; n <= users; ++n) {
    const size_t at = n * kRecord;
    updates += changes[n];
    ASSERT_EQ(after[at + kCounter], static_cast<uint8_t>(original[at + kCounter] + changes[n]))
        << "record " << n << ": an update was lost";
  }
  EXPECT_GT(updates, 1000u);
  const auto lines = GrantLines(ReadText(dir / "WENDLO.LOG"));
  for (size_t n = users + 1; n < after.size() / kRecord; ++n) {
    EXPECT_NE(after[n * kRecord + kFlagA] & 0x02, 0) << "appended record " << n;
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), n) != lines.end()) << n;
  }
}

// Reads everything a program writes to its terminal.
std::string RunOnPseudoTerminal(const std::string& dir, const std::vector<std::string>& args,
                                int& exitCode) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    std::vector<char*> argv{const_cast<char*>(WENDLO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(WENDLO_BINARY, argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST_F(BoardTest, NamesCannotSendControlSequencesToTheTerminal) {
  BoardPlan plan{41, Today(), 0, {}, 0};
  const std::string hostile[] = {
      "\x1b[2J\x1b[31mRED",       // CSI: clear, colour
      "\x1b]0;owned\x07",          // OSC: window title, BEL-ended
      "\x9b" "31m\x9b" "2J",       // C1 CSI
      "\x1bP1$qm\x1b\\",          // DCS
      "\x90\x9d\x07\x08\x0d\x0a\x7f",
  };
  // Each hostile user is followed by a user another program holds locked for a while: the
  // pass shows the hostile block on the terminal before it waits.
  for (const auto& name : hostile) {
    plan.chosen.push_back(*ParseChosenUser(name + "|" + name + "|age=30|", plan.today));
    plan.chosen.push_back(*ParseChosenUser("GATE|Gate|age=30|", plan.today));
  }
  WriteBytes(UserFile(), MakeBoard(plan));
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(UserFile().c_str(), O_RDWR);
    for (int gate = 2; gate <= 10; gate += 2) LockRange(fd, gate * 585, 585, F_WRLCK);
    WaitMs(1800);
    for (int gate = 2; gate <= 10; gate += 2) {
      WaitMs(250);
      LockRange(fd, gate * 585, 585, F_UNLCK);
    }
    _exit(0);
  }
  WaitMs(100);
  int exitCode = -1;
  const std::string out = RunOnPseudoTerminal(dir, {"A", "18"}, exitCode);
  EXPECT_EQ(Reap(holder), 0);
  ASSERT_EQ(exitCode, 0);
  // Every escape is one of the program's own: a cursor move, a clear or colours.
  static const std::regex own("^\x1b\\[[0-9;]*[HJm]");
  size_t escapes = 0;
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1b) {
      std::smatch m;
      const std::string rest = out.substr(i, 32);
      ASSERT_TRUE(std::regex_search(rest, m, own)) << "at " << i << ": " << rest;
      i += static_cast<size_t>(m.length(0));
      ++escapes;
      continue;
    }
    ASSERT_TRUE(b >= 0x20 && b != 0x7f) << "control byte " << int(b) << " at " << i;
    // UTF-8 only: no C1 control as a code point, no stray 9Bh byte.
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    ASSERT_TRUE(b < 0x80 || (b >= 0xC2 && b <= 0xF4)) << "byte " << int(b) << " at " << i;
    if (b == 0xC2) {
      ASSERT_GE(static_cast<uint8_t>(out[i + 1]), 0xA0) << "C1 control at " << i;
    }
    for (size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<uint8_t>(out[i + k]) & 0xC0, 0x80) << i;
    i += n;
  }
  EXPECT_GT(escapes, 50u);
  EXPECT_NE(out.find("←[2J←[31mRED"), std::string::npos);  // shown as glyphs
  EXPECT_NE(out.find("0;owned•"), std::string::npos);  // cells that changed from the last block
  EXPECT_NE(out.find("¢31m¢2J"), std::string::npos);       // 9Bh is ¢ in code page 437
}

}  // namespace
