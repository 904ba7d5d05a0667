// The real binary in a temporary directory: running it, its files, other programs
// beside it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board_gen.h"
#include "record_lock.h"
#include "board/version.h"

namespace wendlo::e2e {

namespace fs = std::filesystem;
using wendlo::board::BoardPlan;
using wendlo::board::MakeBoard;
using wendlo::board::ParseChosenUser;
using wendlo::board::Today;

constexpr size_t kRecord = 585;
constexpr size_t kFlagA = 509;  // A is bit 1 of the flags' first byte
constexpr uid_t kNobody = 65534;

inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline int Age(uint16_t word, const wendlo::board::Day& today) {
  const int day = word & 0x1F, month = (word >> 5) & 0x0F, year = 1900 + (word >> 9);
  const bool beforeBirthday = today.month < month || (today.month == month && today.day < day);
  return today.year - year - (beforeBirthday ? 1 : 0);
}

// The log with every stamp replaced by "S - ".
inline std::string Unstamped(const std::string& log) {
  static const std::regex stamp(R"((^|\n)\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - )");
  return std::regex_replace(log, stamp, "$1S - ");
}

// The record numbers the log's grant lines name, after the last "Started!".
inline std::vector<size_t> GrantLines(const std::string& log) {
  const size_t start = log.rfind("Started!");
  static const std::regex grant(R"( #(\d+) - Age: -?\d+ \* Given 'A' AR Flag\r\n)");
  std::vector<size_t> numbers;
  const std::string run = start == std::string::npos ? log : log.substr(start);
  for (std::sregex_iterator it(run.begin(), run.end(), grant), end; it != end; ++it) {
    numbers.push_back(std::stoul((*it)[1]));
  }
  return numbers;
}

// Every line of the log is a header, a blank line or a stamped line.
inline void ExpectWellFormedLog(const std::string& log) {
  std::string version = WENDLO_VERSION;
  for (size_t at = version.find('.'); at != std::string::npos; at = version.find('.', at + 2)) {
    version.insert(at, "\\");
  }
  const std::regex line(R"((\xFE\xFE\xFE Wendlo - Version )" + version + R"( - Log File| |)"
                        R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - [^\r\n\x1A\x1B]*)\r\n)");
  size_t at = 0;
  while (at < log.size()) {
    std::smatch m;
    const std::string rest = log.substr(at, 400);
    ASSERT_TRUE(std::regex_search(rest, m, line, std::regex_constants::match_continuous))
        << "at byte " << at << ": " << rest.substr(0, 80);
    at += static_cast<size_t>(m.length(0));
  }
}

inline void WaitMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

inline int ExitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const fs::path& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

struct Result {
  int exitCode = -1;
  std::string out, err;
};

struct BoardTest : ::testing::Test {
  fs::path dir;

  void SetUp() override {
    char pattern[] = "/tmp/wendlo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Open to the unprivileged user that the permission tests run as.
    fs::permissions(dir, fs::perms::all);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs wendlo with its output redirected to files, as cron or a script would; as the
  // unprivileged user `nobody` when asked and when we are root.
  Result Run(const std::vector<std::string>& args, bool unprivileged = false) {
    const pid_t pid = Start(args, unprivileged);
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(dir / ".out");
    r.err = ReadText(dir / ".err");
    fs::remove(dir / ".out");
    fs::remove(dir / ".err");
    return r;
  }

  // Starts wendlo in the board's directory, its output going to .out and .err there.
  pid_t Start(const std::vector<std::string>& args, bool unprivileged = false) {
    const fs::path out = dir / ".out", err = dir / ".err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(o, 1);
      dup2(e, 2);
      if (unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      }
      std::vector<char*> argv{const_cast<char*>(WENDLO_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(WENDLO_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  fs::path UserFile() const { return dir / "USER.LST"; }
  std::string Log() const { return ReadText(dir / "WENDLO.LOG"); }

  // A board of `users` chosen users aged 30 without a flag, named `name`.
  static std::vector<uint8_t> AgedBoard(int users, const std::string& name = "USER") {
    using namespace wendlo::board;
    BoardPlan plan{21, Today(), 0, {}, 0};
    for (int i = 0; i < users; ++i) plan.chosen.push_back(*ParseChosenUser(name + "|Real|age=30|", plan.today));
    return MakeBoard(plan);
  }

  // Starts wendlo in the board's directory through /bin/sh, so that `redirections`
  // (">&-", "> out 2> err") apply to it.
  pid_t StartShell(const std::string& args, const std::string& redirections) const {
    return StartBash(std::string("exec \"$W\" ") + args + " " + redirections);
  }

  // Starts `script` with bash in the board's directory, in the background; `$W` is the
  // program.
  pid_t StartBash(const std::string& script) const {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("W", WENDLO_BINARY, 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Runs `script` the same way and returns its exit status.
  int Bash(const std::string& script) const { return ExitStatus(StartBash(script)); }

  // Waits up to 10 seconds for `text` in the log.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Every record is the one in `before` or has gained flag A's bit, each gain logged.
  static void ExpectWholeAndLogged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                   const std::string& log, const std::string& what) {
    ASSERT_EQ(after.size(), before.size()) << what;
    for (size_t n = 1; n * kRecord < before.size(); ++n) {
      for (size_t i = 0; i < kRecord; ++i) {
        const size_t at = n * kRecord + i;
        if (after[at] == before[at]) continue;
        ASSERT_EQ(i, kFlagA) << what << ": record " << n;
        ASSERT_EQ(after[at], before[at] | 0x02) << what << ": record " << n;
        EXPECT_NE(log.find(" #" + std::to_string(n) + " - Age: "), std::string::npos) << what << ": record " << n;
      }
    }
  }

  // The board's directory handed to the unprivileged account, as a board's own account
  // holds it.
  void GiveDirectoryToNobody() const { ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0); }

  // A symbolic link `name` -> `target` made by the unprivileged account.
  void LinkAsNobody(const std::string& target, const std::string& name) const {
    const std::string command = "cd '" + dir.string() +
                                "' && setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" +
                                target + "' '" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

// Another board program: locks a record of USER.LST as a DOS emulator on this host would
// (a classic fcntl record lock), holds it for `holdMs`, and before letting go writes
// `change` at `offset` and appends `append`. Returns once the lock is taken.
inline pid_t HoldRecord(const fs::path& file, uint32_t record, int holdMs, off_t offset,
                 const std::vector<uint8_t>& change, const std::vector<uint8_t>& append = {}) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int fd = open(file.c_str(), O_RDWR);
    const off_t at = static_cast<off_t>(record) * static_cast<off_t>(kRecord);
    if (fd < 0 || !LockRange(fd, at, kRecord, F_WRLCK, false)) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    if (!change.empty() && pwrite(fd, change.data(), change.size(), offset) != static_cast<ssize_t>(change.size())) _exit(1);
    if (!append.empty()) {
      const off_t end = lseek(fd, 0, SEEK_END);
      if (pwrite(fd, append.data(), append.size(), end) != static_cast<ssize_t>(append.size())) _exit(1);
    }
    LockRange(fd, at, kRecord, F_UNLCK, false);
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool ok = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return ok ? pid : -1;
}

inline int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double SecondsOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace wendlo::e2e
