// What the real binary writes on standard error, which is what a scheduler keeps of a
// run: one line for every run that does not end with 0, nothing for one that does; and
// the README's cron line as cron runs it, as the board's own account.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;

using StderrTest = BoardTest;

// The one line a failed run writes: "wendlo: " and why, then the exit code's meaning.
void ExpectOneLine(const std::string& err, const std::string& words, int exitCode, const std::string& meaning,
                   const std::string& what) {
  EXPECT_EQ(Count(err, "\n"), 1u) << what << ": " << err;
  EXPECT_TRUE(err.ends_with("\n")) << what << ": " << err;
  EXPECT_EQ(err.rfind("wendlo: ", 0), 0u) << what << ": " << err;
  EXPECT_NE(err.find(words), std::string::npos) << what << ": " << err;
  EXPECT_TRUE(err.ends_with("; exit " + std::to_string(exitCode) + ": " + meaning + "\n")) << what << ": " << err;
}

TEST_F(StderrTest, EveryRunThatFailsWritesOneLineAndAGoodRunNone) {
  const auto board = AgedBoard(3);
  const std::string here = dir.string();
  const struct Case {
    const char* what;
    const char* script;  // run by bash in the board's directory, standard error to .err
    bool userFile;       // the board there
    int exitCode;
    std::string words;
    const char* meaning;
  } cases[] = {
      {"USER.LST missing", "\"$W\" A 18 > .out", false, 1, "wendlo: USER.LST Not Found! in " + here + ";",
       "an orderly stop"},
      {"no argument", "\"$W\" > .out", true, 1, "wendlo: Invalid Command Line Options: Usage: WENDLO @ ###;",
       "an orderly stop"},
      {"one argument", "\"$W\" A > .out", true, 1, "Invalid Command Line Options: Usage: WENDLO @ ###",
       "an orderly stop"},
      {"three arguments", "\"$W\" A 18 x > .out", true, 1, "Invalid Command Line Options: Usage: WENDLO @ ###",
       "an orderly stop"},
      {"a flag out of range", "\"$W\" 1 18 > .out", true, 1,
       "wendlo: Invalid Command Line Options: Invalid AR Flag!  Valid Range: 'A' -> 'Z';", "an orderly stop"},
      {"an age of 0", "\"$W\" A 0 > .out", true, 1,
       "wendlo: Invalid Command Line Options: Invalid Age!  Valid Range: 1-255;", "an orderly stop"},
      {"an age past 255", "\"$W\" A '$100' > .out", true, 1, "Invalid Age!  Valid Range: 1-255", "an orderly stop"},
      {"USER.LST a directory", "rm USER.LST && mkdir USER.LST && \"$W\" A 18 > .out", true, 1,
       "wendlo: USER.LST Not Found! in " + here + " (USER.LST: cannot be opened: not a regular file);",
       "an orderly stop"},
      {"USER.LST cut inside a record", "truncate -s 1000 USER.LST && \"$W\" A 18 > .out", true, 100,
       "wendlo: runtime error 100 at UserFilePass.Read: USER.LST: read: short read", "a short read"},
      {"the screen to a full device", "\"$W\" A 18 > /dev/full", true, 29, "wendlo: runtime error 29 at Console.Write",
       "DOS error 29, write fault"},
      {"the help to a closed output", "\"$W\" --help >&-", true, 29,
       "wendlo: the text asked for could not be written to standard output;", "DOS error 29, write fault"},
  };
  for (const Case& c : cases) {
    fs::remove_all(UserFile());
    fs::remove(dir / "WENDLO.LOG");
    if (c.userFile) WriteBytes(UserFile(), board);
    const int code = Bash(std::string(c.script) + " 2> .err");
    EXPECT_EQ(code, c.exitCode) << c.what << ": " << ReadText(dir / ".err");
    ExpectOneLine(ReadText(dir / ".err"), c.words, c.exitCode, c.meaning, c.what);
  }
  // A good run: nothing at all.
  fs::remove_all(UserFile());
  WriteBytes(UserFile(), board);
  const Result good = Run({"A", "18"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.err, "");
  // And the help.
  EXPECT_EQ(Bash("\"$W\" --help > .out 2> .err"), 0);
  EXPECT_EQ(ReadText(dir / ".err"), "");
}

// USER.LST that the board's account cannot write (root's, mode 644), the run as that
// account: the missing-file alert, and why on the same line.
TEST_F(StderrTest, AUserFileTheAccountCannotWriteIsOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another account";
  WriteBytes(UserFile(), AgedBoard(3));
  ASSERT_EQ(chmod(UserFile().c_str(), 0644), 0);
  GiveDirectoryToNobody();
  const int code = Bash("setpriv --reuid=65534 --regid=65534 --clear-groups \"$W\" A 18 > .out 2> .err");
  EXPECT_EQ(code, 1);
  EXPECT_NE(ReadText(dir / ".out").find("USER.LST Not Found!"), std::string::npos);
  ExpectOneLine(ReadText(dir / ".err"),
                "wendlo: USER.LST Not Found! in " + dir.string() + " (USER.LST: cannot be opened: ", 1,
                "an orderly stop", "USER.LST root's");
  EXPECT_EQ(ReadBytes(UserFile()), AgedBoard(3));
}

// An interrupt during a wait for a record another program holds: its one line, no other.
TEST_F(StderrTest, AnInterruptIsOneLine) {
  WriteBytes(UserFile(), AgedBoard(3));
  const pid_t holder = HoldRecord(UserFile(), 2, 800, 0, {});
  ASSERT_GT(holder, 0);
  const pid_t run = StartBash("exec \"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  kill(run, SIGTERM);
  EXPECT_EQ(ExitStatus(run), 143);
  EXPECT_EQ(Reap(holder), 0);
  ExpectOneLine(ReadText(dir / ".err"), "wendlo: interrupted by a termination request;", 143, "an interrupt",
                "SIGTERM");
}

// The cron line of the README and of the manual, word for word, run by sh -c as cron
// runs it, as the account that owns the board (no write access anywhere else), with the
// board's directory for /srv/bbs: the last screen kept where the account can write, the
// exit code the program's, and standard error (what cron mails) the one line or nothing.
TEST_F(StderrTest, TheReadmesCronLineRunsAsTheBoardsAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another account";
  const std::string readme = ReadText(fs::path(WENDLO_SOURCE_DIR) / "README.md");
  const std::string manual = ReadText(fs::path(WENDLO_SOURCE_DIR) / "doc" / "wendlo.1.in");
  const std::string minute = "    0 3 * * * ";
  const size_t at = readme.find("\n" + minute);
  ASSERT_NE(at, std::string::npos) << "the README's cron line";
  std::string command = readme.substr(at + 1 + minute.size());
  command = command.substr(0, command.find('\n'));
  // The manual's example is the same line (roff spells a hyphen \-).
  std::string roff;
  for (const char c : command) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  EXPECT_NE(manual.find("\n0 3 * * * " + roff + "\n"), std::string::npos) << command;
  const size_t board = command.find("/srv/bbs");
  ASSERT_NE(board, std::string::npos) << command;
  command.replace(board, 8, dir.string());
  EXPECT_EQ(command.find("2>"), std::string::npos) << "standard error is cron's mail: " << command;

  GiveDirectoryToNobody();
  const std::string bin = fs::path(WENDLO_BINARY).parent_path().string();
  // The ARM builds' programs start through qemu-user, which finds their libraries by its
  // own variables: those are kept, as the machine's loader would need none.
  std::string emulator;
  for (const char* name : {"QEMU_LD_PREFIX", "QEMU_SET_ENV"}) {
    if (const char* value = std::getenv(name)) emulator += std::string(name) + "='" + value + "' ";
  }
  const auto cron = [&] {
    // cron's own environment: a short PATH, HOME, no terminal; the program found on PATH.
    const std::string script = "cd / && env -i " + emulator + "PATH='" + bin +
                               ":/usr/bin:/bin' HOME=/nonexistent SHELL=/bin/sh "
                               "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command +
                               "' < /dev/null > " + (dir.parent_path() / (dir.filename().string() + ".mail")).string() +
                               " 2>&1";
    return Bash(script);
  };
  const std::string mail = (dir.parent_path() / (dir.filename().string() + ".mail")).string();
  const auto board3 = AgedBoard(3);
  WriteBytes(UserFile(), board3);
  ASSERT_EQ(chown(UserFile().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(cron(), 0) << ReadText(mail);
  EXPECT_EQ(ReadText(mail), "");
  EXPECT_EQ(Count(Log(), "* Given 'A' AR Flag"), 3u);
  // The last screen kept, in the file the line names.
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() == "USER.LST" || entry.path().filename() == "WENDLO.LOG") continue;
    const std::string text = ReadText(entry.path());
    if (text.find("Ostrivane - Version") != std::string::npos && text.find("% Complete") != std::string::npos) {
      kept = true;
    }
  }
  EXPECT_TRUE(kept) << command;
  // A failing night: the exit code, and its line for cron's mail.
  fs::remove(UserFile());
  EXPECT_EQ(cron(), 1);
  ExpectOneLine(ReadText(mail), "wendlo: USER.LST Not Found! in " + dir.string() + ";", 1, "an orderly stop",
                "the cron line without USER.LST");
  fs::remove(mail);
}

}  // namespace
