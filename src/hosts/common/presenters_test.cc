#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "hosts/common/cell_presenter.h"
#include "hosts/common/presenters.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal.h"
#include "testing/test_run.h"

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

// A small model of the terminal the smart presenter writes for: cursor moves, clears,
// SGR colours, CR LF, UTF-8 glyphs. What it shows after each flush must be the console.
struct TerminalModel {
  struct Cell {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;  // SGR codes; -1 for the terminal's own
  };
  Cell cells[kScreenRows][kScreenColumns];
  int row = 1, column = 1, fg = -1, bg = -1;
  std::string pending;  // an escape sequence or a UTF-8 glyph cut by a write

  void Feed(const std::string& bytes) {
    pending += bytes;
    size_t i = 0;
    while (i < pending.size()) {
      const auto c = static_cast<unsigned char>(pending[i]);
      if (c == 0x1B) {
        const size_t end = pending.find_first_of("HJm", i);
        if (end == std::string::npos) break;
        Escape(pending.substr(i + 2, end - i - 2), pending[end]);
        i = end + 1;
      } else if (c == '\r') {
        column = 1, ++i;
      } else if (c == '\n') {
        ++row, ++i;
      } else if (c == '\a') {
        ++i;
      } else {
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + length > pending.size()) break;
        char32_t glyph = length == 1 ? c : c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) glyph = glyph << 6 | (pending[i + k] & 0x3F);
        if (row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns) {
          cells[row - 1][column - 1] = Cell{glyph, fg, bg};
        }
        ++column;
        i += length;
      }
    }
    pending.erase(0, i);
  }

  void Escape(const std::string& params, char command) {
    std::vector<int> numbers;
    size_t at = 0;
    while (at <= params.size()) {
      const size_t semi = params.find(';', at);
      const std::string part = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      numbers.push_back(part.empty() ? 0 : std::stoi(part));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
    if (command == 'H') {
      row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    } else if (command == 'J') {
      for (auto& line : cells) {
        for (auto& cell : line) cell = Cell{U' ', -1, bg};
      }
    } else {
      for (const int n : numbers) {
        if (n == 0) fg = bg = -1;
        if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg = n;
        if (n >= 40 && n <= 47) bg = n;
      }
    }
  }
};

// The PC colour number as the SGR code the terminal shows it by.
int SgrForeground(uint8_t colour) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (colour & 8 ? 90 : 30) + kAnsi[colour & 7];
}

// The smart presenter with a flush after every change it may show (a frame at every
// change: the hardest schedule for its differences), its bytes fed to the model, and the
// model compared with the console after each. Without `colour` every cell must be in the
// terminal's own colours.
class CheckedTerminal : public Terminal {
 public:
  // The presenter writes to `fd`; the model reads what it wrote from `readFd`.
  CheckedTerminal(int fd, int readFd, Console& console, bool colour = true)
      : fd_(readFd), inner_(MakeSmartTerminal(fd, true, colour)), console_(console), colour_(colour) {}
  int frames = 0;
  std::vector<std::string> differences;
  std::string all;  // every byte the presenter wrote

  void Changed(const Console& c) override {
    inner_->Changed(c);
    if (!held_) inner_->Flush(c);
    Compare();
  }
  void BeforeClear(const Console& c) override { inner_->BeforeClear(c); }
  void Bell(const Console& c) override { inner_->Bell(c); }
  void Flush(const Console& c) override {
    inner_->Flush(c);
    Compare();
  }
  void Hold() override {
    held_ = true;
    inner_->Hold();
  }
  bool WouldShow(const Console&) const override { return !held_; }
  void Release() override {
    held_ = false;
    inner_->Release();
  }
  void Pause(const Console& c, int ms) override {
    inner_->Pause(c, ms);
    Compare();
  }
  void Finish(const Console& c) override {
    inner_->Finish(c);
    Compare();
  }
  void Suspend(const Console& c) override { inner_->Suspend(c); }
  void Resume(const Console& c) override { inner_->Resume(c); }

 private:
  void Compare() {
    std::string bytes(4096, '\0');
    std::string written;
    for (ssize_t n; (n = read(fd_, bytes.data(), bytes.size())) > 0;) written.append(bytes.data(), static_cast<size_t>(n));
    if (written.empty()) return;
    all += written;
    model_.Feed(written);
    ++frames;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const auto& cell = model_.cells[row - 1][column - 1];
        const char32_t glyph = Cp437Glyph(CellChar(console_, column, row));
        const uint8_t attr = CellAttr(console_, column, row);
        const bool coloured = colour_ ? glyph == U' ' || cell.fg == SgrForeground(attr & 0x0F)
                                      : cell.fg == -1 && cell.bg == -1;
        const bool same = cell.glyph == glyph && coloured;
        if (!same && differences.size() < 5) {
          differences.push_back("frame " + std::to_string(frames) + ": row " + std::to_string(row) +
                                " column " + std::to_string(column));
        }
      }
    }
  }

  int fd_;
  std::unique_ptr<Terminal> inner_;
  Console& console_;
  TerminalModel model_;
  bool colour_;
  bool held_ = false;
};

// A whole run on the fake, every frame checked; what the presenter wrote.
std::string CheckedRun(bool colour) {
  char name[] = "/tmp/wendlo-frames-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  const int readFd = open(name, O_RDONLY);
  unlink(name);
  TestDos dos;
  // An "already has" block, then a given one over it: the rows keep their characters in
  // places and change colour there.
  dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0), MakeUser("OLD HAND", "Old Hand", PackDate(1960, 6, 1), "A"),
                                 MakeUser("JANE ROE", "Jane Roe", PackDate(1975, 3, 15)),
                                 MakeUser("OLD TIMER", "Old Timer", PackDate(1950, 2, 2), "A"),
                                 MakeUser("JOHN DOE", "John Doe", PackDate(1980, 1, 2))});
  dos.shareAl = 0;  // no SHARE: no window is locked, so every block reaches the terminal
  Console console;
  CheckedTerminal terminal(fd, readFd, console, colour);
  InitConsole(console, terminal);
  ClearInterrupt();
  RunState run(console, dos);
  RunEnding ending;
  EXPECT_EQ(RunProgram(run, "A 18", ending), 0);
  close(fd);
  close(readFd);
  EXPECT_GT(terminal.frames, 50);
  EXPECT_TRUE(terminal.differences.empty()) << terminal.differences.front();
  return terminal.all;
}

TEST(SmartFrames, EveryFrameShowsTheConsoleCellForCellColoursIncluded) {
  EXPECT_NE(CheckedRun(true).find("\x1b[0;"), std::string::npos);
}

// NO_COLOR: every frame has the console's characters at their places, each in the
// terminal's own colours, and not one SGR sequence (not even a reset) is written.
TEST(SmartFrames, WithoutColourEveryFrameHasTheSameTextAndNoColourSequence) {
  const std::string written = CheckedRun(false);
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  EXPECT_FALSE(std::regex_search(written, sgr)) << written.substr(0, 200);
  EXPECT_NE(written.find("\x1b[H\x1b[2J"), std::string::npos);
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// A console written cell by cell, in memory: what it shows, and every call made to it.
struct FakeCellConsole : CellConsole {
  ConsoleCell cells[kScreenRows][kScreenColumns]{};
  int row = -1, column = -1;
  std::vector<std::string> calls;

  bool WriteCells(int top, int left, int bottom, int right, const ConsoleCell* in) override {
    calls.push_back("cells " + std::to_string(top) + "," + std::to_string(left) + "-" +
                    std::to_string(bottom) + "," + std::to_string(right));
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) cells[r][c] = *in++;
    }
    return true;
  }
  bool SetCursor(int r, int c) override {
    row = r, column = c;
    calls.push_back("cursor " + std::to_string(r) + "," + std::to_string(c));
    return true;
  }
  bool Bell() override {
    calls.push_back("bell");
    return true;
  }
};

struct Cells : ::testing::Test {
  FakeCellConsole out;
  std::unique_ptr<Terminal> terminal = MakeCellTerminal(out, 0x17, true);  // a blue console, light grey text
  Console console;
  void SetUp() override { InitConsole(console, *terminal); }

  // The fake console shows the console's cells: glyphs as UTF-16, the colour byte as the
  // attribute, the console's blue where the program set no background.
  void ExpectShown() const {
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        const uint8_t attr = CellAttr(console, c + 1, r + 1);
        const uint16_t expected = console.backgroundSet ? attr : static_cast<uint16_t>((attr & 0x0F) | 0x10);
        ASSERT_EQ(out.cells[r][c].character, static_cast<char16_t>(Cp437Glyph(CellChar(console, c + 1, r + 1))))
            << r << "," << c;
        ASSERT_EQ(out.cells[r][c].attribute, expected) << r << "," << c;
      }
    }
    EXPECT_EQ(out.row, console.row - 1);
    EXPECT_EQ(out.column, console.column - 1);
  }
};

TEST_F(Cells, OnlyTheChangedRectangleIsWrittenAndTheCursorPlaced) {
  WriteText(console, "\xFE Share");
  ShowNow(console);
  ASSERT_EQ(out.calls.size(), 2u);
  EXPECT_EQ(out.calls[0], "cells 0,0-24,79");  // the first show: every cell
  ExpectShown();
  out.calls.clear();
  GotoXY(console, 10, 12);
  SetColor(console, kLightRed);
  WriteText(console, "AB");
  GotoXY(console, 20, 14);
  WriteText(console, "C");
  ShowNow(console);
  EXPECT_EQ(out.calls, (std::vector<std::string>{"cells 11,9-13,19", "cursor 13,20"}));
  ExpectShown();
  // A colour-only change is a change.
  out.calls.clear();
  GotoXY(console, 10, 12);
  SetColor(console, kLightCyan);
  WriteText(console, "A");
  ShowNow(console);
  EXPECT_EQ(out.calls.front(), "cells 11,9-11,9");
  ExpectShown();
  // The credit screen sets a background: the program's own then.
  SetBackground(console, 0);
  ClearScreen(console);
  WriteText(console, "X");
  ShowNow(console);
  ExpectShown();
}

// NO_COLOR: every cell gets the console's own attribute, whatever colour and background
// the program set; the characters and the cursor are as with colour.
TEST(CellsWithoutColour, EveryCellHasTheConsolesOwnAttribute) {
  FakeCellConsole out;
  const std::unique_ptr<Terminal> terminal = MakeCellTerminal(out, 0x1E, true, false);  // yellow on blue
  Console console;
  InitConsole(console, *terminal);
  SetColor(console, kLightRed);
  GotoXY(console, 10, 12);
  WriteText(console, "RED");
  SetBackground(console, 4);
  WriteText(console, " ON RED");
  ShowNow(console);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_EQ(out.cells[r][c].character, static_cast<char16_t>(Cp437Glyph(CellChar(console, c + 1, r + 1))))
          << r << "," << c;
      ASSERT_EQ(out.cells[r][c].attribute, 0x1E) << r << "," << c;
    }
  }
  EXPECT_EQ(out.cells[11][9].character, u'R');
  EXPECT_EQ(out.row, console.row - 1);
  EXPECT_EQ(out.column, console.column - 1);
}

TEST_F(Cells, TheBellFollowsWhatCameBeforeAndNothingIsWrittenWhileHeld) {
  WriteText(console, "BEFORE");
  Bell(console);
  ASSERT_GE(out.calls.size(), 2u);
  EXPECT_EQ(out.calls[0].rfind("cells", 0), 0u);
  EXPECT_EQ(out.calls.back(), "bell");
  out.calls.clear();
  HoldOutput(console);
  for (int i = 0; i < 50; ++i) WriteText(console, "HELD");  // many changes, over many ms
  EXPECT_TRUE(out.calls.empty());
  ReleaseOutput(console);
  ShowNow(console);
  ExpectShown();
}

}  // namespace
}  // namespace wendlo
