/*
 * Keeps a copy of the cells last sent to the console and, at each show, compares the program's
 * screen with it, sends the one rectangle that encloses the differences, then moves the cursor. An
 * ordinary change is shown only when no hold is on and a frame's time has passed; one passed over
 * is not lost, as the next show compares the whole screen again. Bells, flushes and pauses show at
 * once. A refusal by the console stops the run with a write fault.
 */
#include "hosts/common/cell_presenter.h"

#include <array>
#include <vector>

#include "hosts/common/host_io.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/stop.h"

namespace wendlo {
namespace {

constexpr long long kFrameMilliseconds = 33;

// Keeps a reference to the console it is given, so that console must outlive it.
class CellTerminal : public Terminal {
 public:
  CellTerminal(CellConsole& console, uint8_t startAttribute, bool instantPauses, bool colour)
      : out_(console), attribute_(startAttribute), instantPauses_(instantPauses), colour_(colour) {}

  bool WouldShow(const Console&) const override {
    return !held_ && HostMilliseconds() - lastShow_ >= kFrameMilliseconds;
  }
  void Changed(const Console& console) override {
    if (WouldShow(console)) Show(console);
  }
  void BeforeClear(const Console&) override {}
  void Bell(const Console& console) override {
    Show(console);
    if (!out_.Bell()) Fail("bell");
  }
  void Flush(const Console& console) override { Show(console); }
  // Only WouldShow looks at the hold, so it keeps back what Changed would show; a bell, flush or
  // pause still shows.
  void Hold() override { held_ = true; }
  // Shows nothing itself: what changed during the hold goes out with the next show.
  void Release() override { held_ = false; }
  void Pause(const Console& console, int milliseconds) override {
    Show(console);
    if (!instantPauses_) HostSleep(milliseconds);
  }
  void Finish(const Console& console) override {
    if (!HostOutputLost()) Show(console);
  }
  void Suspend(const Console&) override {}
  void Resume(const Console&) override {}

 private:
  // The cell as the console is to show it.
  ConsoleCell Cell(const Console& console, int index) const {
    const uint8_t ch = console.video[index * 2];
    uint8_t attr = console.video[index * 2 + 1];
    if (!colour_) {
      attr = attribute_;
    } else if (!console.backgroundSet) {
      // The cell keeps its foreground and takes the console's starting background: 0x07 on a
      // console that started as 0x1E becomes 0x17.
      attr = static_cast<uint8_t>((attr & 0x0F) | (attribute_ & 0xF0));
    }
    return ConsoleCell{static_cast<char16_t>(Cp437Glyph(ch)), attr};
  }

  void Show(const Console& console) {
    // An inside-out rectangle: the first differing cell sets all four edges, and a bottom still at
    // -1 means nothing differs.
    int top = kScreenRows, left = kScreenColumns, bottom = -1, right = -1;
    std::array<ConsoleCell, kScreenRows * kScreenColumns> now;
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const int i = row * kScreenColumns + column;
        now[i] = Cell(console, i);
        // Until the first show what the console holds is unknown, so every cell counts as changed.
        if (shownOnce_ && now[i].character == shown_[i].character &&
            now[i].attribute == shown_[i].attribute) {
          continue;
        }
        if (row < top) top = row;
        if (row > bottom) bottom = row;
        if (column < left) left = column;
        if (column > right) right = column;
      }
    }
    if (bottom >= 0) {
      // Differences at row 2, column 5 and row 4, column 1 send rows 2-4 by columns 1-5: 15 cells,
      // the unchanged ones among them included.
      rect_.clear();
      for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) rect_.push_back(now[row * kScreenColumns + column]);
      }
      if (!out_.WriteCells(top, left, bottom, right, rect_.data())) Fail("write");
      // Fail does not return, so the copy takes in only cells the console accepted.
      shown_ = now;
      shownOnce_ = true;
    }
    // The program counts rows and columns from 1, the console from 0. The remembered position
    // starts at 0, which matches no real one, so the first show places the cursor.
    if (console.row != cursorRow_ || console.column != cursorColumn_) {
      if (!out_.SetCursor(console.row - 1, console.column - 1)) Fail("cursor");
      cursorRow_ = console.row;
      cursorColumn_ = console.column;
    }
    // Read after the writes, so the time a slow console takes does not count towards the next
    // frame.
    lastShow_ = HostMilliseconds();
  }

  // The console refused: the console's write fault, as for any other console write.
  [[noreturn]] static void Fail(const char* what) {
    StopWithError(RuntimeError{kWriteFault, "Console.Write", "the console", what, "the console refused"});
  }

  CellConsole& out_;
  uint8_t attribute_;
  bool instantPauses_;
  bool colour_;
  bool held_ = false;
  bool shownOnce_ = false;
  std::array<ConsoleCell, kScreenRows * kScreenColumns> shown_{};
  std::vector<ConsoleCell> rect_;
  int cursorRow_ = 0, cursorColumn_ = 0;
  // Far enough back that the first change is shown at once, even with the clock at 0.
  long long lastShow_ = -1000;
};

}  // namespace

std::unique_ptr<Terminal> MakeCellTerminal(CellConsole& console, uint8_t startAttribute,
                                           bool instantPauses, bool colour) {
  return std::make_unique<CellTerminal>(console, startAttribute, instantPauses, colour);
}

}  // namespace wendlo
