// Every file operation of a run, failed one at a time: the run ends with the right code
// and report, and the files hold exactly what the operations before the failure made
// of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "board/version.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

Files Initial() {
  const std::string history = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";
  return {
      {"USER.LST",
       Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1), "", 0x11),
              MakeUser("JANE ROE", "Jane Roe", PackDate(1975, 3, 15), "", 0x22),     // given
              MakeUser("KID", "Kid", PackDate(2012, 6, 1), "", 0x33),                // too young
              MakeUser("OLD HAND", "Old Hand", PackDate(1960, 6, 1), "AC", 0x44),   // has it
              MakeUser("JOHN DOE", "John Doe", PackDate(1980, 1, 2), "Z", 0x55),     // given
              MakeUser("TEEN", "Teen", PackDate(2006, 3, 16), "", 0x66)})},          // 17
      {"WENDLO.LOG", {history.begin(), history.end()}},
  };
}

// The files after the changes made by the operations before `k`.
Files Replay(const Files& initial, const std::vector<TestDos::Change>& changes, long k) {
  Files files = initial;
  for (const auto& c : changes) {
    if (c.operation >= k) break;
    auto& bytes = files[c.name];
    if (c.truncate) {
      bytes.resize(c.position);
      continue;
    }
    if (bytes.size() < c.position + c.bytes.size()) bytes.resize(c.position + c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.position));
  }
  return files;
}

struct Outcome {
  int exitCode;
  std::string report;  // the runtime error line, if any
};

TEST(EveryFailure, OneOperationAtATime) {
  int injected = 0;
  for (const char* tail : {"A 18", "A", "A 300"}) {
    TestRun complete;
    for (const auto& [name, bytes] : Initial()) complete.dos.Bytes(name) = bytes;
    const int completeCode = complete.Run(tail);
    const auto& journal = complete.faults.journal;
    ASSERT_GT(journal.size(), 10u);
    // The handle that keeps other runs out: opened and its byte locked first of all,
    // closed last. Then the existence tests: the first open of the log, the next of the
    // user file, and the close after each.
    const auto nth = [&](const std::string& entry, int n) {
      for (size_t i = 0; i < journal.size(); ++i) {
        if (journal[i] == entry && --n == 0) return static_cast<long>(i) + 1;
      }
      return -1L;
    };
    const long holdOpen = 1, holdClose = static_cast<long>(journal.size());
    ASSERT_EQ(journal[0], "open USER.LST 66");
    ASSERT_EQ(journal[1], ExclusionLockEntry());
    ASSERT_EQ(journal.back(), "close USER.LST");
    const long logTestOpen = nth("open WENDLO.LOG 66", 1), logTestClose = logTestOpen + 1;
    const long userTestOpen = nth("open USER.LST 66", 2), userTestClose = userTestOpen + 1;
    ASSERT_EQ(logTestOpen, 3);
    ASSERT_EQ(journal[logTestClose - 1], "close WENDLO.LOG");
    if (completeCode == 0) {
      ASSERT_EQ(journal[userTestClose - 1], "close USER.LST");
    }

    for (long k = 1; k <= static_cast<long>(journal.size()); ++k) {
      const std::string op = journal[k - 1].substr(0, journal[k - 1].find(' '));
      std::vector<InjectedFailure> failures = {{k, 5, false}, {k, 29, false}};
      // A short bit change is a store reported done that never reached the file.
      if (op == "read" || op == "write" || op == "bits") failures.push_back({k, 0, true});
      for (const auto& failure : failures) {
        ++injected;
        TestRun t;
        for (const auto& [name, bytes] : Initial()) t.dos.Bytes(name) = bytes;
        t.faults.failure = failure;
        t.terminal.dos = &t.dos;
        const int code = t.Run(tail);
        // Nothing reached the terminal while a record was locked, the last screen
        // included: every record was let go first.
        EXPECT_EQ(t.terminal.outputUnderLock, 0);
        const std::string what = std::string(tail) + ": operation " + std::to_string(k) + " " +
                                 journal[k - 1] + (failure.shortTransfer ? " short" : " error ") +
                                 std::to_string(failure.error);
        const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
        const std::string screen = ScreenText(t.console) +
                                   (t.terminal.screens.empty() ? "" : t.terminal.screens.back());

        if (k == holdOpen || k == holdClose) {
          // A hold that cannot be opened is left to the existence test, which finds the
          // file here; its close at the end, when everything else is done, changes
          // nothing of the run.
          EXPECT_EQ(code, completeCode) << what;
          EXPECT_EQ(t.dos.Bytes("USER.LST"), complete.dos.Bytes("USER.LST")) << what;
          EXPECT_EQ(t.dos.Bytes("WENDLO.LOG"), complete.dos.Bytes("WENDLO.LOG")) << what;
          continue;
        }
        if (k == logTestOpen || k == logTestClose) {
          // Taken for absent: the create finds the file and leaves it; the run goes on.
          EXPECT_EQ(code, completeCode) << what;
          EXPECT_EQ(t.dos.Bytes("USER.LST"), complete.dos.Bytes("USER.LST")) << what;
          EXPECT_EQ(t.dos.Bytes("WENDLO.LOG").size(), complete.dos.Bytes("WENDLO.LOG").size())
              << what;
          continue;
        }
        if (journal[k - 1] == "samefile WENDLO.LOG") {
          // A look at the log's name that fails decides nothing: the file the name opens
          // is the one held, and the run goes on as it would have.
          EXPECT_EQ(code, completeCode) << what;
          EXPECT_EQ(t.dos.Bytes("USER.LST"), complete.dos.Bytes("USER.LST")) << what;
          EXPECT_EQ(t.dos.Bytes("WENDLO.LOG"), complete.dos.Bytes("WENDLO.LOG")) << what;
          continue;
        }
        if (completeCode == 0 && (k == userTestOpen || k == userTestClose)) {
          EXPECT_EQ(code, 1) << what;
          EXPECT_NE(screen.find("USER.LST Not Found!"), std::string::npos) << what;
          EXPECT_EQ(t.dos.Bytes("USER.LST"), Initial()["USER.LST"]) << what;
          EXPECT_NE(log.find("USER.LST Not Found!\r\n"), std::string::npos) << what;
          // Standard error says why a file that is there was taken for absent.
          EXPECT_EQ(t.run.notice, std::string("USER.LST: ") +
                                      (k == userTestOpen ? "cannot be opened" : "opened, but cannot be closed") +
                                      ": injected failure")
              << what;
          continue;
        }

        if (failure.shortTransfer && journal[k - 1] == "read WENDLO.LOG 65536") {
          // The log read back line by line: a read that gives fewer bytes is followed by
          // another, and the run goes on as it would have.
          EXPECT_EQ(code, completeCode) << what;
          EXPECT_EQ(t.dos.Bytes("USER.LST"), complete.dos.Bytes("USER.LST")) << what;
          EXPECT_EQ(t.dos.Bytes("WENDLO.LOG"), complete.dos.Bytes("WENDLO.LOG")) << what;
          continue;
        }
        if (op == "bits" && failure.shortTransfer) {
          // The grant was logged and the run went on; the read-back at the end finds the
          // flag missing: 100, never a success, and every set flag has its line.
          EXPECT_EQ(code, 100) << what;
          EXPECT_EQ(t.ending.failure.location, "UserFilePass.Verify") << what;
          EXPECT_EQ(log.find("Finished!"), std::string::npos) << what;
          const auto before = Initial()["USER.LST"];
          const auto& after = t.dos.Bytes("USER.LST");
          ASSERT_EQ(after.size(), before.size()) << what;
          for (size_t n = 1; n * kUserRecordSize < before.size(); ++n) {
            const UserRecord was = RecordAt(before, n), now = RecordAt(after, n);
            const bool logged =
                log.find(std::string(UserName(was)) + " #" + std::to_string(n) + " - Age: ") != std::string::npos;
            if (was != now) {
              EXPECT_TRUE(logged) << what << " record " << n;
            }
            const bool lost = std::stoul(journal[k - 1].substr(journal[k - 1].rfind(' ') + 1)) / kUserRecordSize == n;
            if (lost) {
              EXPECT_TRUE(logged && was == now) << what << " record " << n;
            }
          }
          continue;
        }
        const int expectedCode = !failure.shortTransfer ? failure.error
                                 : op == "read"          ? 100
                                                         : 101;
        EXPECT_EQ(code, expectedCode) << what;
        const std::string report = "Runtime error " + std::to_string(expectedCode) + " at " +
                                   t.ending.failure.location + ".";
        EXPECT_FALSE(t.ending.failure.location.empty()) << what;
        EXPECT_NE(ScreenText(t.console).find(report), std::string::npos) << what;

        // The files: exactly what the operations before k made, and a short write's
        // part of a record at k; a line of the log is written whole or not at all. A
        // grant whose line failed had its bit cleared again after k.
        const std::string& location = t.ending.failure.location;
        const bool lineWrite = location == "LogLine.Write" || location == "OpenLog.Write";
        const Files expected = Replay(Initial(), t.dos.changes, k + (failure.shortTransfer && !lineWrite ? 1 : 0));
        EXPECT_EQ(Replay(Initial(), complete.dos.changes, k)["USER.LST"],
                  Replay(Initial(), t.dos.changes, k)["USER.LST"])
            << what;
        if (!lineWrite) {
          EXPECT_EQ(t.dos.Bytes("USER.LST"), expected.at("USER.LST")) << what;
        }
        // The log: as the operations before k left it, then, when it was open and is not
        // what failed (or a line of it failed, which a later write may follow), the
        // report's text and Halted!.
        bool logOpen = false;
        for (long i = 1; i < k; ++i) {
          if (journal[i - 1] == "openappend WENDLO.LOG 2") logOpen = true;
          if (journal[i - 1] == "close WENDLO.LOG") logOpen = false;
        }
        std::string expectedLog(expected.at("WENDLO.LOG").begin(), expected.at("WENDLO.LOG").end());
        if (logOpen && (journal[k - 1].find("WENDLO.LOG") == std::string::npos || location == "LogLine.Write" ||
                        location == "UserFilePass.Commit")) {
          expectedLog += "03/15/2024 - 12:00:00 - " + report + "\r\n" +
                         "03/15/2024 - 12:00:00 - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n";
        }
        EXPECT_EQ(log, expectedLog) << what;
        EXPECT_EQ(Replay(Initial(), complete.dos.changes, k).at("WENDLO.LOG"),
                  Replay(Initial(), t.dos.changes, k).at("WENDLO.LOG"))
            << what;
        // Each record is as it was or has gained the bit, and each gain has its line.
        const auto before = Initial()["USER.LST"];
        const auto& after = t.dos.Bytes("USER.LST");
        ASSERT_EQ(after.size(), before.size()) << what;
        // None lacks it: a grant whose own line failed had its bit cleared again.
        size_t unlogged = 0;
        for (size_t n = 0; n * kUserRecordSize < before.size(); ++n) {
          const UserRecord was = RecordAt(before, n), now = RecordAt(after, n);
          if (was == now) continue;
          UserRecord granted = was;
          GrantArFlag(granted, 'A');
          EXPECT_EQ(now, granted) << what << " record " << n;
          if (log.find(std::string(UserName(was)) + " #" + std::to_string(n) + " - Age: ") == std::string::npos) {
            ++unlogged;
          }
        }
        EXPECT_EQ(unlogged, 0u) << what;
      }
    }
  }
  RecordProperty("injected_failures", injected);
}

}  // namespace
}  // namespace wendlo
