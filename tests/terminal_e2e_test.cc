// The real binary's terminal: names built to attack it, and a last screen it cannot
// take. (On a real terminal under tmux: tty_test.sh.)
#include <pty.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <set>

#include "e2e_support.h"
#include "board/version.h"

namespace {

using namespace wendlo::e2e;

using TerminalTest = BoardTest;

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


TEST_F(TerminalTest, NamesCannotSendControlSequencesToTheTerminal) {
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

TEST_F(TerminalTest, ALostLastScreenIsAWriteFault) {
  WriteBytes(UserFile(), AgedBoard(3));
  // Another program holds the last user a while: the reader is gone before the run's
  // next screen.
  const pid_t holder = HoldRecord(UserFile(), 3, 800, 0, {});
  ASSERT_GT(holder, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(err, 2);
    close(out[0]);
    execl(WENDLO_BINARY, WENDLO_BINARY, "A", "18", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Like `head -n 25`: the start-up screen, then the reader is gone.
  std::string seen;
  char c;
  while (std::count(seen.begin(), seen.end(), '\n') < 25 && read(out[0], &c, 1) == 1) seen += c;
  close(out[0]);
  EXPECT_EQ(ExitStatus(pid), 29);
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_NE(ReadText(dir / ".err").find("wendlo: runtime error 29 at Console.Write"), std::string::npos);
  EXPECT_EQ(Count(Log(), "Finished!"), 1u);  // the job itself was done
}

}  // namespace
