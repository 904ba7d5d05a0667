#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hosts/common/presenters.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace wendlo {
namespace {

// The smart presenter writing to a file, read back.
struct Smart : ::testing::Test {
  int fd = -1;
  std::unique_ptr<Terminal> terminal;
  Console console;

  void SetUp() override {
    char name[] = "/tmp/wendlo-presenter-XXXXXX";
    fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    terminal = MakeSmartTerminal(fd, true);
    InitConsole(console, *terminal);
  }
  void TearDown() override { close(fd); }

  std::string Written() const {
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return "";
    return bytes;
  }
};

TEST_F(Smart, TheBellComesAfterTheTextBeforeIt) {
  Pause(console, 0);  // the first flush, done
  const size_t before = Written().size();
  WriteText(console, "HELLO");
  Bell(console);
  WriteText(console, "AFTER");
  ShowNow(console);
  const std::string out = Written().substr(before);
  const size_t hello = out.find("HELLO"), bell = out.find('\a'), after = out.find("AFTER");
  ASSERT_NE(hello, std::string::npos) << out;
  ASSERT_NE(bell, std::string::npos) << out;
  ASSERT_NE(after, std::string::npos) << out;
  EXPECT_LT(hello, bell);
  EXPECT_LT(bell, after);
}

TEST_F(Smart, NothingIsWrittenWhileHeld) {
  HoldOutput(console);
  WriteText(console, "HELDBACK");  // the first change would flush at once
  EndLine(console);
  EXPECT_EQ(Written(), "");
  ReleaseOutput(console);
  EXPECT_NE(Written().find("HELDBACK"), std::string::npos);
}

}  // namespace
}  // namespace wendlo
