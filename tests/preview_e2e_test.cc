// wendlo-preview against the real run: the records it says would be given the flag are
// exactly those whose bit the next wendlo run sets, and the preview changes nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "board_gen.h"
#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;

constexpr size_t kRecord = 585;

struct PreviewRun : BoardTest {
  // The preview's CSV on standard output, and its exit code.
  std::string Preview(const std::string& args, int& code) {
    const std::string command = "cd '" + dir.string() + "' && '" + WENDLO_PREVIEW + "' " + args;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
};

// The first field of every "would be given" row (names hold no line breaks: the preview
// shows control bytes as glyphs).
std::set<size_t> WouldBeGiven(const std::string& csv) {
  std::set<size_t> records;
  for (size_t start = csv.find("\r\n") + 2, end; (end = csv.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string row = csv.substr(start, end - start);
    if (row.find(",would be given,") != std::string::npos) records.insert(std::stoul(row.substr(0, row.find(','))));
  }
  return records;
}

TEST_F(PreviewRun, WouldBeGivenIsExactlyWhatTheRunGives) {
  for (const uint64_t seed : {41u, 42u, 43u}) {
    BoardPlan plan{seed, Today(), 2000, {}, 0};
    for (const char* user : {"SEVENTEEN|Almost|age=17|", "EIGHTEEN|Just|age=18|", "HAS IT|Had|age=40|A",
                             "NO DATE|Word 0|word=0x0000|", "ESC\x1b[2J|Bell\x07|age=30|",
                             "FEB 30|Feb|word=0x285E|"}) {
      plan.chosen.push_back(*ParseChosenUser(user, plan.today));
    }
    const auto board = MakeBoard(plan);
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    struct stat before {};
    ASSERT_EQ(stat(UserFile().c_str(), &before), 0);
    int code = -1;
    const std::string csv = Preview("A 18 --csv", code);
    ASSERT_EQ(code, 0) << csv;
    // Nothing written: the same bytes, the same modification time, and no log.
    struct stat after {};
    ASSERT_EQ(stat(UserFile().c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(UserFile()), board);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));

    const Result r = Run({"A", "18"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto granted = ReadBytes(UserFile());
    std::set<size_t> changed;
    for (size_t n = 0; (n + 1) * kRecord <= board.size(); ++n) {
      if (!std::equal(board.begin() + static_cast<long>(n * kRecord), board.begin() + static_cast<long>((n + 1) * kRecord),
                      granted.begin() + static_cast<long>(n * kRecord))) {
        changed.insert(n);
      }
    }
    EXPECT_GT(changed.size(), 100u);
    EXPECT_EQ(WouldBeGiven(csv), changed) << "seed " << seed;
    // Afterwards, nobody would be given it.
    EXPECT_TRUE(WouldBeGiven(Preview("A 18 --csv", code)).empty());
  }
}

TEST_F(PreviewRun, AMissingFileIsOneLineAndCodeOne) {
  int code = -1;
  EXPECT_EQ(Preview("A 18 2>&1", code).find("wendlo-preview: USER.LST: cannot be read"), 0u);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));
}

}  // namespace

namespace {

using namespace wendlo::e2e;

// --help and --version, for the three programs: the usage with a word on each argument,
// or the version, on standard output, exit 0, and not a file written in the directory.
// Any other command line keeps the run's own alerts.
TEST_F(BoardTest, HelpAndVersionAnswerAndWriteNoFile) {
  for (const char* program : {WENDLO_BINARY, WENDLO_PREVIEW, WENDLO_UNDO}) {
    const std::string name = fs::path(program).filename().string();
    for (const char* word : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + word);
      fs::remove_all(dir);
      fs::create_directories(dir);
      setenv("X", program, 1);
      ASSERT_EQ(Bash(std::string("\"$X\" ") + word + " > ../help.out 2> ../help.err"), 0);
      const std::string out = ReadText(dir.parent_path() / "help.out");
      EXPECT_TRUE(ReadText(dir.parent_path() / "help.err").empty());
      if (std::string(word) == "--version") {
        EXPECT_EQ(out, name + " " WENDLO_VERSION "\n");
      } else {
        EXPECT_EQ(out.rfind("Usage: " + name + " ", 0), 0u) << out;
        EXPECT_NE(out.find("Exit status: 0"), std::string::npos) << out;
      }
      EXPECT_TRUE(fs::is_empty(dir)) << "a file was written";
    }
  }
  // Two words, or a help word beside others: the run's alert, exit 1, as before.
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(Bash("\"$W\" --help A > .out 2>&1"), 1);
  EXPECT_NE(ReadText(dir / ".out").find("Invalid Command Line Options"), std::string::npos);
  EXPECT_EQ(Bash("\"$W\" -h > .out 2>&1"), 1);
}

}  // namespace

namespace {

using namespace wendlo::e2e;

// The run joins its arguments and splits them at blanks: each of these command lines
// gives flags, and the preview of the same words shows exactly who the run then gives
// the flag to.
TEST_F(PreviewRun, TheRunsWordsHoweverTheShellSplitThem) {
  BoardPlan plan{44, Today(), 300, {}, 0};
  for (const char* user : {"SEVENTEEN|Almost|age=17|", "EIGHTEEN|Just|age=18|", "HAS IT|Had|age=40|A"}) {
    plan.chosen.push_back(*ParseChosenUser(user, plan.today));
  }
  const auto board = MakeBoard(plan);
  for (const char* words : {"A 18", "A \"18 \"", "\"A 18\"", "A \"\" 18"}) {
    SCOPED_TRACE(words);
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    int code = -1;
    const std::string csv = Preview(std::string(words) + " --csv", code);
    ASSERT_EQ(code, 0) << csv;
    EXPECT_EQ(ReadBytes(UserFile()), board);
    ASSERT_EQ(Bash(std::string("\"$W\" ") + words + " > .out 2>&1"), 0) << ReadText(dir / ".out");
    const auto granted = ReadBytes(UserFile());
    std::set<size_t> changed;
    for (size_t n = 0; (n + 1) * kRecord <= board.size(); ++n) {
      if (!std::equal(board.begin() + static_cast<long>(n * kRecord),
                      board.begin() + static_cast<long>((n + 1) * kRecord), granted.begin() + static_cast<long>(n * kRecord))) {
        changed.insert(n);
      }
    }
    EXPECT_GT(changed.size(), 50u);
    EXPECT_EQ(WouldBeGiven(csv), changed);
  }
}

// Standard output or error that is the user file (named any way, a hard link, a --file
// path with blanks) or the board's log: refused with 1 and a line saying so, every byte
// of both files as it was. A closed standard output: 29, as an output that fails later.
TEST_F(PreviewRun, OutputIntoTheBoardsFilesIsRefused) {
  const auto board = AgedBoard(40);
  WriteBytes(UserFile(), board);
  ASSERT_EQ(Run({"B", "18"}).exitCode, 0);
  const auto users = ReadBytes(UserFile());
  const std::string log = Log();
  fs::create_directories(dir / "my board");
  WriteBytes(dir / "my board" / "USER.LST", board);
  ASSERT_EQ(Bash("ln USER.LST HARD.LST"), 0);
  setenv("P", WENDLO_PREVIEW, 1);
  const struct {
    const char* command;
    int code;
    const char* told;  // on standard error, when that is not the file
  } cases[] = {
      {"A 18 >> USER.LST", 1, "wendlo-preview: standard output is USER.LST, the user file: refused, nothing was done"},
      {"A 18 >> ./USER.LST 2> p.err", 1, "standard output is USER.LST"},
      {"A 18 --csv >> \"$PWD/USER.LST\"", 1, "standard output is USER.LST"},
      {"A 18 >> HARD.LST", 1, "standard output is USER.LST"},
      {"A 18 > p.out 2>> USER.LST", 1, nullptr},
      {"A 18 >> WENDLO.LOG", 1, "standard output is WENDLO.LOG, the board's log"},
      {"A 18 --file \"my board/USER.LST\" >> \"my board/../my board/USER.LST\"", 1,
       "standard output is my board/USER.LST, the user file"},
      {"A 18 --file \"my board/USER.LST\" >> USER.LST", 1, "standard output is USER.LST, the board's user file"},
      {"A 18 >&-", 29, "wendlo-preview: standard output: write failed (it is closed); nothing was done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "p.err");
    const std::string command = std::string("\"$P\" ") + c.command;
    const bool errRedirected = std::string(c.command).find("2>") != std::string::npos;
    EXPECT_EQ(Bash(errRedirected ? command : command + " 2> p.err"), c.code);
    EXPECT_EQ(ReadBytes(UserFile()), users);
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(ReadBytes(dir / "my board" / "USER.LST"), board);
    if (c.told != nullptr) {
      EXPECT_NE(ReadText(dir / "p.err").find(c.told), std::string::npos) << ReadText(dir / "p.err");
    }
  }
  // Elsewhere the same command lines list the board: a path with blanks is one path.
  // The CSV holds the users of age, as the usage says.
  ASSERT_EQ(Bash("\"$P\" --help > help.out"), 0);
  EXPECT_NE(ReadText(dir / "help.out").find("--csv              the users of age as CSV (UTF-8)"), std::string::npos);
  ASSERT_EQ(Bash("\"$P\" A 18 --csv --file \"my board/USER.LST\" > \"my board/p.csv\""), 0);
  EXPECT_EQ(Count(ReadText(dir / "my board" / "p.csv"), ",would be given,"), 40u);
}

}  // namespace
