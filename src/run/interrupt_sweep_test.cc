// A run interrupted at each of its interrupt points in turn: it ends as the interrupt
// (its cause's exit code), the log tells why where it was open, and every record is as
// it was or has its one new bit with its log line.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/interrupt.h"
#include "board/version.h"
#include "testing/test_run.h"
#include "toolkit/run_ending.h"

namespace wendlo {
namespace {

const std::string kHistory = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";

std::vector<uint8_t> SweepBoard() {
  return Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1), "", 0x11),
                MakeUser("JANE ROE", "Jane Roe", PackDate(1975, 3, 15), "", 0x22),   // given
                MakeUser("KID", "Kid", PackDate(2012, 6, 1), "", 0x33),              // too young
                MakeUser("OLD HAND", "Old Hand", PackDate(1960, 6, 1), "AC", 0x44),  // has it
                MakeUser("JOHN DOE", "John Doe", PackDate(1980, 1, 2), "Z", 0x55)});  // given
}

void Prepare(TestRun& t, bool withLog, bool lockedRecord) {
  t.dos.Bytes("USER.LST") = SweepBoard();
  if (withLog) t.dos.Bytes("WENDLO.LOG").assign(kHistory.begin(), kHistory.end());
  // Another program holds record 3 for good: the pass waits for it and ends with 33.
  if (lockedRecord) t.dos.lockedElsewhere.push_back({"USER.LST", 3 * kUserRecordSize, kUserRecordSize});
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  return lines;
}

const struct {
  InterruptCause cause;
  int exitCode;
  const char* reason;
} kCauses[] = {
    {InterruptCause::kInterrupt, 130, " - Interrupted by Ctrl-C"},
    {InterruptCause::kHangup, 129, " - Interrupted by a hangup"},
    {InterruptCause::kQuit, 131, " - Interrupted by a quit request"},
    {InterruptCause::kTermination, 143, " - Interrupted by a termination request"},
    {InterruptCause::kCpuLimit, 152, " - Interrupted by a CPU time limit"},
    {InterruptCause::kUserSignal1, 138, " - Interrupted by a user signal (SIGUSR1)"},
    {InterruptCause::kUserSignal2, 140, " - Interrupted by a user signal (SIGUSR2)"},
    {InterruptCause::kAlarm, 142, " - Interrupted by an alarm (SIGALRM)"},
    {InterruptCause::kVirtualAlarm, 154, " - Interrupted by a virtual timer (SIGVTALRM)"},
    {InterruptCause::kProfiling, 155, " - Interrupted by a profiling timer (SIGPROF)"},
    {InterruptCause::kStackFault, 144, " - Interrupted by a stack fault signal (SIGSTKFLT)"},
    {InterruptCause::kPollable, 157, " - Interrupted by a pollable event (SIGIO)"},
    {InterruptCause::kPowerFailure, 158, " - Interrupted by a power failure (SIGPWR)"},
    // A real-time signal's number is the C library's: SIGRTMIN is 34 with glibc, 35 with
    // musl.
    {RealTimeSignal(34, 0), 162, " - Interrupted by a real-time signal (SIGRTMIN)"},
    {RealTimeSignal(35, 1), 163, " - Interrupted by a real-time signal (SIGRTMIN+1)"},
    {RealTimeSignal(36, 1), 164, " - Interrupted by a real-time signal (SIGRTMIN+1)"},
    {RealTimeSignal(64, 30), 192, " - Interrupted by a real-time signal (SIGRTMIN+30)"},
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(InterruptSweep, EveryPointInTurn) {
  const struct {
    const char* tail;
    bool withLog;
    bool lockedRecord;
    int completeCode;
  } cases[] = {
      {"A 18", true, false, 0},
      {"A 18", false, true, 33},  // the wait for a locked record is a point too
      {"A 300", true, false, 1},
      {"A", false, false, 1},
  };
  long interrupted = 0;
  for (const auto& c : cases) {
    long points = 0;
    std::vector<uint8_t> completeLog;
    {
      TestRun complete;
      Prepare(complete, c.withLog, c.lockedRecord);
      ASSERT_EQ(complete.Run(c.tail), c.completeCode) << c.tail;
      points = InterruptPointsPassed();
      completeLog = complete.dos.Bytes("WENDLO.LOG");
    }
    ASSERT_GE(points, 1) << c.tail;  // the banner's pause at least
    bool ended = false;  // the run had ended: the rest are points of its report
    for (long k = 1; k <= points; ++k) {
      const std::string what = std::string(c.tail) + (c.lockedRecord ? " locked" : "") +
                               ": point " + std::to_string(k) + " of " + std::to_string(points);
      TestRun t;
      Prepare(t, c.withLog, c.lockedRecord);
      t.terminal.dos = &t.dos;
      // Each cause in turn: each has its exit code and its reason.
      const InterruptCause cause = kCauses[k % std::size(kCauses)].cause;
      RequestInterruptAtPoint(k, cause);
      const int code = t.Run(c.tail);
      EXPECT_EQ(t.terminal.outputUnderLock, 0) << what;
      if (ended || (c.completeCode != 0 && code == c.completeCode)) {
        // A request while a runtime error is being reported changes nothing.
        ended = true;
        EXPECT_EQ(code, c.completeCode) << what;
        EXPECT_EQ(t.dos.Bytes("WENDLO.LOG"), completeLog) << what;
        continue;
      }
      EXPECT_EQ(code, kCauses[k % std::size(kCauses)].exitCode) << what;
      ++interrupted;
      EXPECT_EQ(t.ending.cause, cause) << what;
      // Standard error gets the same reason.
      const auto words = LastWords("wendlo", t.ending);
      ASSERT_EQ(words.size(), 1u) << what;
      std::string reason = kCauses[k % std::size(kCauses)].reason;
      reason.replace(0, 4, "wendlo: i");
      EXPECT_EQ(words[0], reason) << what;
      EXPECT_EQ(InterruptPointsPassed(), k) << what;  // nothing ran past the point taken

      const auto& logBytes = t.dos.Bytes("WENDLO.LOG");
      const std::string log(logBytes.begin(), logBytes.end());
      const bool opened = log.find("Started!") != std::string::npos;
      const bool finished = log.find("Finished!") != std::string::npos;
      if (!opened) {
        // Before OpenLog: no line of this run, only the exit code.
        // (the header of a log the run created is there, as CreateLog leaves it).
        EXPECT_TRUE(log == kHistory || (!c.withLog && log.empty())) << what;
        EXPECT_EQ(log.find("Halted!"), std::string::npos) << what;
      } else if (!finished) {
        const auto lines = LogLines(log);
        ASSERT_GE(lines.size(), 2u) << what;
        EXPECT_TRUE(EndsWith(lines[lines.size() - 2], kCauses[k % std::size(kCauses)].reason)) << what;
        EXPECT_TRUE(EndsWith(lines.back(), " - Wendlo - Version " WENDLO_VERSION " - Halted!")) << what;
        EXPECT_EQ(log.find("Halted!"), log.rfind("Halted!")) << what;
      } else {
        // After Finished! the log is complete: the credit screen's pause was interrupted.
        EXPECT_EQ(log.find("Halted!"), std::string::npos) << what;
        EXPECT_TRUE(EndsWith(log, "Finished!\r\n")) << what;
      }

      const auto before = SweepBoard();
      const auto& after = t.dos.Bytes("USER.LST");
      ASSERT_EQ(after.size(), before.size()) << what;
      for (size_t n = 0; n * kUserRecordSize < before.size(); ++n) {
        const UserRecord was = RecordAt(before, n), now = RecordAt(after, n);
        const bool logged =
            log.find(std::string(UserName(was)) + " #" + std::to_string(n) + " - Age: ") != std::string::npos;
        if (was == now) {
          EXPECT_FALSE(logged) << what << " record " << n;
          continue;
        }
        UserRecord granted = was;
        GrantArFlag(granted, 'A');
        EXPECT_EQ(now, granted) << what << " record " << n;
        EXPECT_TRUE(logged) << what << " record " << n;
      }
      EXPECT_EQ(t.dos.locksHeld(), 0u) << what;
    }
  }
  RecordProperty("interrupted_runs", interrupted);
}

}  // namespace
}  // namespace wendlo
