// The two ways of showing the console: a smart terminal gets the difference between
// what it shows and the console, as cursor moves, colour changes and UTF-8 glyphs, at
// most about 30 times a second, before every pause and at the end. Anything else (a
// file, a pipe, a dumb terminal) gets the screens as plain text: each screen just
// before it is cleared, and the last one at the end.
#include "hosts/common/presenters.h"

#include <array>
#include <string>

#include "hosts/common/host_io.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace wendlo {
namespace {

class PlainTerminal : public Terminal {
 public:
  PlainTerminal(int fd, bool instantPauses, bool crlf)
      : fd_(fd), instantPauses_(instantPauses), crlf_(crlf) {}

  void Changed(const Console&) override {}
  // Only a clear and the end show anything.
  bool WouldShow(const Console&) const override { return false; }
  void Bell(const Console&) override {}
  void Flush(const Console&) override {}
  void Hold() override {}
  void Release() override {}

  void BeforeClear(const Console& console) override {
    if (!ScreenIsBlank(console)) HostWrite(fd_, Text(console));
  }

  void Pause(const Console&, int milliseconds) override {
    if (!instantPauses_) HostSleep(milliseconds);
  }

  void Finish(const Console& console) override {
    if (!HostOutputLost()) HostWrite(fd_, Text(console));
  }

  void Suspend(const Console&) override {}
  void Resume(const Console&) override {}

 private:
  std::string Text(const Console& console) const {
    std::string text = ScreenText(console);
    if (!crlf_) return text;
    std::string lines;
    for (const char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    return lines;
  }

  int fd_;
  bool instantPauses_;
  bool crlf_;
};

// PC colour numbers in ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class SmartTerminal : public Terminal {
 public:
  SmartTerminal(int fd, bool instantPauses, bool colour)
      : fd_(fd), instantPauses_(instantPauses), colour_(colour) {}

  void Changed(const Console& console) override {
    if (WouldShow(console)) Flush(console);
  }

  bool WouldShow(const Console&) const override {
    return !held_ && HostMilliseconds() - lastFlush_ >= 33;
  }

  void BeforeClear(const Console&) override {}

  // The bell comes after what was written before it.
  void Bell(const Console& console) override {
    Render(console);
    out_ += '\a';
  }

  void Hold() override { held_ = true; }

  void Release() override { held_ = false; }

  void Pause(const Console& console, int milliseconds) override {
    Flush(console);
    if (!instantPauses_) HostSleep(milliseconds);
  }

  void Finish(const Console& console) override {
    // Output given up (a stopped terminal and an interrupt): only the colours are reset,
    // if the terminal takes those bytes now.
    if (!HostOutputLost()) Flush(console);
    if (colour_) HostWrite(fd_, "\x1b[0m");
  }

  void Suspend(const Console& console) override {
    Flush(console);
    MoveTo(1, kScreenRows);
    out_ += "\r\n";
    HostWrite(fd_, out_);
    out_.clear();
    column_ = 0;  // the shell writes where it likes meanwhile
  }

  // The next flush clears the terminal and paints every cell.
  void Resume(const Console& console) override {
    started_ = false;
    out_.clear();
    Flush(console);
  }

  void Flush(const Console& console) override {
    Render(console);
    // Between flushes the terminal keeps its own colours, so that what it echoes (a
    // Ctrl-C, keys typed ahead) does not take the program's.
    if (sgr_ != -1) {
      out_ += "\x1b[0m";
      sgr_ = -1;
    }
    // A write that fails gives the output up (HostOutputLost), so what is left in out_
    // is never sent again.
    if (!out_.empty()) HostWrite(fd_, out_);
    out_.clear();
    lastFlush_ = HostMilliseconds();
  }

 private:
  // The difference between what the terminal shows and the console, into out_.
  void Render(const Console& console) {
    if (!started_) {
      out_.insert(0, colour_ ? "\x1b[0m\x1b[H\x1b[2J" : "\x1b[H\x1b[2J");
      for (auto& look : shown_) look = Look(' ', 0x07, false);
      column_ = 1;
      row_ = 1;
      sgr_ = -1;
      started_ = true;
    }
    // Without colour every cell has the terminal's own: only its character tells.
    const bool backgroundSet = colour_ && console.backgroundSet;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const int cell = (row - 1) * kScreenColumns + (column - 1);
        const uint8_t ch = console.video[cell * 2];
        const uint8_t attr = colour_ ? console.video[cell * 2 + 1] : 0x07;
        const uint16_t look = Look(ch, attr, backgroundSet);
        if (shown_[cell] == look) continue;
        MoveTo(column, row);
        Colour(attr, backgroundSet);
        out_ += Cp437Utf8(ch);
        shown_[cell] = look;
        // After column 80 the terminal's cursor may wait to wrap; place it anew.
        if (column == kScreenColumns) {
          column_ = 0;
        } else {
          ++column_;
        }
      }
    }
    MoveTo(console.column, console.row);
  }

  // Cells that look the same compare equal: a blank shows only its background.
  static uint16_t Look(uint8_t ch, uint8_t attr, bool backgroundSet) {
    const uint8_t background = backgroundSet ? static_cast<uint8_t>((attr >> 4) & 7) : 8;
    if (Cp437Glyph(ch) == U' ') return static_cast<uint16_t>(background << 8 | 0xFF);
    return static_cast<uint16_t>(background << 12 | (attr & 0x0F) << 8 | ch);
  }

  void MoveTo(int column, int row) {
    if (column == column_ && row == row_) return;
    out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
    column_ = column;
    row_ = row;
  }

  void Colour(uint8_t attr, bool backgroundSet) {
    if (!colour_) return;
    const int look = backgroundSet ? attr & 0x7F : (attr & 0x0F) | 0x80;
    if (look == sgr_) return;
    const int fg = attr & 0x0F;
    out_ += "\x1b[0;";
    out_ += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
    if (backgroundSet) out_ += ';' + std::to_string(40 + kAnsiColour[(attr >> 4) & 7]);
    out_ += 'm';
    sgr_ = look;
  }

  int fd_;
  bool instantPauses_;
  bool colour_;
  bool started_ = false;
  bool held_ = false;
  std::array<uint16_t, kScreenColumns * kScreenRows> shown_{};
  int column_ = 0, row_ = 0;  // the terminal's cursor; 0 when unknown
  int sgr_ = -1;              // the colours set on the terminal; -1 for its own
  std::string out_;
  long long lastFlush_ = -1000;
};

}  // namespace

std::unique_ptr<Terminal> MakeSmartTerminal(int fd, bool instantPauses, bool colour) {
  return std::make_unique<SmartTerminal>(fd, instantPauses, colour);
}

std::unique_ptr<Terminal> MakePlainTerminal(int fd, bool instantPauses, bool crlf) {
  return std::make_unique<PlainTerminal>(fd, instantPauses, crlf);
}

}  // namespace wendlo
