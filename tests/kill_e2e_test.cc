// The real binary killed, interrupted and signalled: at any moment of a pass, with signals
// ignored on entry, and with a runtime error inside a locked window.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>

#include "e2e_support.h"
#include "board/version.h"

namespace {

using namespace wendlo::e2e;

using KillTest = BoardTest;

// The records whose bytes changed from `before` to `after`: each gained flag A's bit
// and nothing else, and they are exactly the records of the last run's grant lines.
// Returns them.
std::vector<size_t> ExpectBitsAreTheGrantLines(const std::vector<uint8_t>& before,
                                               const std::vector<uint8_t>& after,
                                               const std::string& log, const std::string& what) {
  std::vector<size_t> changed;
  EXPECT_EQ(after.size(), before.size()) << what;
  for (size_t i = 0; i < std::min(after.size(), before.size()); ++i) {
    if (after[i] == before[i]) continue;
    EXPECT_EQ(i % kRecord, kFlagA) << what << ": byte " << i;
    EXPECT_EQ(after[i], before[i] | 0x02) << what << ": byte " << i;
    changed.push_back(i / kRecord);
  }
  auto lines = GrantLines(log);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(changed, lines) << what;
  return changed;
}


TEST_F(KillTest, KilledOrStoppedAtAnyMomentLeavesEveryRecordWholeAndLogged) {
  BoardPlan plan{21, Today(), 60000, {}, 0};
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
  // Redirected, the run has no pauses: the pass is nearly all of it.
  const double passStart = 0.002, passEnd = seconds * 0.95;
  ASSERT_GT(passEnd, passStart + 0.02) << "the pass is too quick to be hit";

  const int runs = 24;
  for (int i = 0; i < runs; ++i) {
    WriteBytes(UserFile(), original);
    fs::remove(dir / "WENDLO.LOG");
    const int signal = i % 3 == 2 ? SIGTERM : SIGKILL;
    const double at = passStart + (passEnd - passStart) * i / (runs - 1);
    const pid_t pid = Start({"A", "18"});
    WaitMs(at * 1000);
    // A termination request before the program could install its handler (a slow start
    // under the sanitizers) would be the system's default, not the program's doing: it
    // comes once the log is there, which is made after the handlers.
    for (int wait = 0; signal == SIGTERM && wait < 5000 && !fs::exists(dir / "WENDLO.LOG"); ++wait) WaitMs(1);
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      // The run was done before the signal came.
      EXPECT_EQ(changed.size(), totalGrants) << what;
      EXPECT_EQ(changed.size(), lines.size()) << what;
    } else if (signal == SIGKILL) {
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
          R"( - Interrupted by a termination request\r\n[0-9/]{10} - [0-9:]{8} - Wendlo - Version [0-9.]+ - Halted!\r\n$)");
      const bool halted = std::regex_search(log, halt);
      const bool complete = log.ends_with("Wendlo - Version " WENDLO_VERSION " - Finished!\r\n");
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

// Hangup, interrupt and quit requests, sent while the run waits for a locked record: each ends
// the run with its code and reason, unless it was ignored when the program started
// (nohup, a script's background job), when the run goes on to the end.
TEST_F(KillTest, SignalsIgnoredOnEntryStayIgnored) {
  const auto board = AgedBoard(5);
  const struct {
    const char* start;
    int signal;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"exec nohup \"$W\" A 18 > .out 2> .err", SIGHUP, 0, nullptr},
      {"exec \"$W\" A 18 > .out 2> .err", SIGHUP, 129, "Interrupted by a hangup"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGQUIT, 131, "Interrupted by a quit request"},
      {"trap \"\" QUIT; exec \"$W\" A 18 > .out 2> .err", SIGQUIT, 0, nullptr},
      {"trap \"\" INT; exec \"$W\" A 18 > .out 2> .err", SIGINT, 0, nullptr},
      {"exec \"$W\" A 18 > .out 2> .err", SIGINT, 130, "Interrupted by Ctrl-C"},
      // Signals whose default would end the run unannounced are termination requests.
      {"exec \"$W\" A 18 > .out 2> .err", SIGXCPU, 152, "Interrupted by a CPU time limit"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGUSR1, 138, "Interrupted by a user signal (SIGUSR1)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGUSR2, 140, "Interrupted by a user signal (SIGUSR2)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGALRM, 142, "Interrupted by an alarm (SIGALRM)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGVTALRM, 154, "Interrupted by a virtual timer (SIGVTALRM)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGPROF, 155, "Interrupted by a profiling timer (SIGPROF)"},
      {"trap \"\" USR1; exec \"$W\" A 18 > .out 2> .err", SIGUSR1, 0, nullptr},
      {"exec \"$W\" A 18 > .out 2> .err", SIGSTKFLT, 144,
       "Interrupted by a stack fault signal (SIGSTKFLT)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGIO, 157, "Interrupted by a pollable event (SIGIO)"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGPWR, 158, "Interrupted by a power failure (SIGPWR)"},
      {"trap \"\" PWR; exec \"$W\" A 18 > .out 2> .err", SIGPWR, 0, nullptr},
      // The real-time signals' numbers are the C library's, the program's as this test's.
      {"exec \"$W\" A 18 > .out 2> .err", SIGRTMIN + 1, 128 + SIGRTMIN + 1,
       "Interrupted by a real-time signal (SIGRTMIN+1)"},
      {"trap \"\" RTMIN+1; exec \"$W\" A 18 > .out 2> .err", SIGRTMIN + 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Under qemu-user the shell's ignored real-time signal is the host's number, which the
    // emulator gives the program under another: nothing there to see of the program's.
    if (c.signal >= SIGRTMIN && c.exitCode == 0 && std::getenv("WENDLO_EMULATOR") != nullptr) continue;
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), board);
    // The run waits for record 2, which another program holds a while; the request comes
    // meanwhile.
    const pid_t holder = HoldRecord(UserFile(), 2, 800, 0, {});
    ASSERT_GT(holder, 0) << c.start;
    const pid_t run = StartBash(c.start);
    ASSERT_TRUE(WaitForLog("Age Req'd: 18")) << c.start;
    kill(run, c.signal);
    EXPECT_EQ(ExitStatus(run), c.exitCode) << c.start << " " << c.signal;
    EXPECT_EQ(Reap(holder), 0) << c.start;
    const std::string log = Log();
    // Whether the request ended the run or was ignored, the set bits are the grant lines.
    ExpectBitsAreTheGrantLines(board, ReadBytes(UserFile()), log, c.start);
    if (c.reason == nullptr) {
      EXPECT_NE(log.find("Finished!"), std::string::npos) << c.start << " " << c.signal;
    } else {
      EXPECT_NE(log.find(std::string(" - ") + c.reason + "\r\n"), std::string::npos) << c.start;
      EXPECT_NE(log.find("Halted!"), std::string::npos) << c.start;
    }
  }
}

// SIGPWR and a real-time signal (SIGRTMIN+1, which qemu-user delivers too) at moments
// spread over a pass: each is a termination request, taken between two windows with the
// grant in flight finished and logged: the reason naming the signal and Halted! in the
// log, exit 128 plus the signal's number, and the set bits exactly the grant lines.
TEST_F(KillTest, PowerFailureAndRealTimeSignalsEndThePassInOrder) {
  BoardPlan plan{21, Today(), 60000, {}, 0};
  const auto original = MakeBoard(plan);
  WriteBytes(UserFile(), original);
  Result full;
  const double seconds = SecondsOf([&] { full = Run({"A", "18"}); });
  ASSERT_EQ(full.exitCode, 0);
  const size_t totalGrants = GrantLines(Log()).size();
  const double passStart = 0.002, passEnd = seconds * 0.9;
  ASSERT_GT(passEnd, passStart + 0.02) << "the pass is too quick to be hit";
  const struct {
    int signal;
    const char* reason;
  } cases[] = {
      {SIGPWR, "Interrupted by a power failure (SIGPWR)"},
      {SIGRTMIN + 1, "Interrupted by a real-time signal (SIGRTMIN+1)"},
  };
  const int runs = 5;
  for (const auto& c : cases) {
    int inThePass = 0;
    for (int i = 0; i < runs; ++i) {
      const std::string what = std::string(c.reason) + ", run " + std::to_string(i);
      WriteBytes(UserFile(), original);
      fs::remove(dir / "WENDLO.LOG");
      const pid_t pid = Start({"A", "18"});
      WaitMs((passStart + (passEnd - passStart) * i / (runs - 1)) * 1000);
      // Not before the handlers are there: the log is made after them.
      for (int wait = 0; wait < 5000 && !fs::exists(dir / "WENDLO.LOG"); ++wait) WaitMs(1);
      kill(pid, c.signal);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
      const std::string log = Log();
      const auto changed = ExpectBitsAreTheGrantLines(original, ReadBytes(UserFile()), log, what);
      if (WEXITSTATUS(status) == 0) {  // done before the signal came
        EXPECT_EQ(changed.size(), totalGrants) << what;
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << what;
      EXPECT_NE(ReadText(dir / ".err").find("wendlo: i" + std::string(c.reason).substr(1)),
                std::string::npos)
          << what;
      const bool complete = log.ends_with("Wendlo - Version " WENDLO_VERSION " - Finished!\r\n");
      if (complete) {  // on the last screen
        EXPECT_EQ(changed.size(), totalGrants) << what;
        continue;
      }
      // The reason is the second last line, Halted! the last.
      const std::string reason = std::string(" - ") + c.reason + "\r\n";
      const size_t at = log.rfind(reason);
      ASSERT_NE(at, std::string::npos)
          << what << "\n"
          << log.substr(log.size() - std::min<size_t>(log.size(), 300));
      static const std::regex halted(
          R"([0-9/]{10} - [0-9:]{8} - Wendlo - Version [0-9.]+ - Halted!\r\n)");
      EXPECT_TRUE(std::regex_match(log.substr(at + reason.size()), halted))
          << what << "\n" << log.substr(at);
      inThePass += changed.size() < totalGrants;
    }
    // At least one landed in the middle of the pass.
    EXPECT_GT(inThePass, 0) << c.reason;
  }
}

// A soft CPU-time limit reached in the middle of a pass (the shell's process spends most
// of it before it becomes the program): the grant in flight is finished and logged,
// Halted! with the reason, exit 152, and the set bits are exactly the grant lines. The
// program is left 0.07 s of the limit first; where its start took all of that (an
// emulated or loaded machine), the limit came before the pass, and it is tried again
// with more, until one lands in the pass.
TEST_F(KillTest, ASoftCpuLimitEndsThePassInOrder) {
  BoardPlan plan{21, Today(), 200000, {}, 0};
  const auto original = MakeBoard(plan);
  std::vector<size_t> changed;
  // utime + stime of the shell, in clock ticks (100 a second), before the program starts.
  for (const int shellTicks : {93, 83, 63, 33}) {
    SCOPED_TRACE(shellTicks);
    WriteBytes(UserFile(), original);
    fs::remove(dir / "WENDLO.LOG");
    EXPECT_EQ(Bash("ulimit -St 1; while read -r -a f < /proc/$$/stat; ((f[13] + f[14] < " +
                   std::to_string(shellTicks) + ")); do :; done; exec \"$W\" A 18 > .out 2> .err"),
              152);
    // Whenever the limit came, the set bits are exactly the grant lines (none before the
    // pass, and maybe no log yet).
    const std::string log = fs::exists(dir / "WENDLO.LOG") ? Log() : std::string();
    const auto after = ReadBytes(UserFile());
    ASSERT_EQ(after.size(), original.size());
    changed.clear();
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] == original[i]) continue;
      ASSERT_EQ(i % kRecord, kFlagA) << "byte " << i;
      ASSERT_EQ(after[i], original[i] | 0x02) << "byte " << i;
      changed.push_back(i / kRecord);
    }
    auto lines = GrantLines(log);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(changed, lines);
    if (changed.empty()) continue;
    EXPECT_NE(log.find(" - Interrupted by a CPU time limit\r\n"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" - Halted!\r\n"));
    EXPECT_NE(ReadText(dir / ".err").find("wendlo: interrupted by a CPU time limit"), std::string::npos);
    break;
  }
  EXPECT_GT(changed.size(), 0u);
}

// A runtime error inside a locked window (the log's line cut by a file-size limit): the
// record is unlocked, and the user file closed, before anything reaches the terminal.
TEST_F(KillTest, TheEndingUnlocksBeforeTheFirstScreenWrite) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  WriteBytes(UserFile(), AgedBoard(5));
  // A log a few bytes short of a 64 KiB limit: the first grant's line crosses it.
  std::vector<uint8_t> history(64 * 1024 - 300, 'x');
  history.push_back('\r');
  history.push_back('\n');
  WriteBytes(dir / "WENDLO.LOG", history);
  EXPECT_EQ(Bash("ulimit -f 64; exec strace -o trace -e trace=openat,fcntl,write,close \"$W\" A 18 "
                 "> .out 2> .err"),
            101);
  const std::string trace = ReadText(dir / "trace");
  const size_t failed = trace.find("EFBIG");
  ASSERT_NE(failed, std::string::npos) << trace;
  const size_t unlock = trace.find("F_UNLCK", failed);
  const size_t screen = trace.find("write(1,", failed);
  ASSERT_NE(unlock, std::string::npos) << trace.substr(failed);
  ASSERT_NE(screen, std::string::npos) << trace.substr(failed);
  EXPECT_LT(unlock, screen) << trace.substr(failed);
}

}  // namespace
