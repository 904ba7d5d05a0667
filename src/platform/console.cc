#include "platform/console.h"

#include "platform/cp437.h"
#include "platform/interrupt.h"
#include "platform/number_text.h"
#include "platform/speed.h"
#include "platform/terminal.h"

namespace wendlo {
namespace {

uint8_t Attribute(const Console& c) {
  return static_cast<uint8_t>((c.background & 0x07) << 4 | (c.foreground & 0x0F));
}

void ScrollUp(Console& c) {
  constexpr int rowBytes = kScreenColumns * 2;
  std::copy(c.video.begin() + rowBytes, c.video.end(), c.video.begin());
  const uint8_t attr = Attribute(c);
  for (int i = kVideoBytes - rowBytes; i < kVideoBytes; i += 2) {
    c.video[i] = ' ';
    c.video[i + 1] = attr;
  }
}

void LineFeed(Console& c) {
  if (c.row == kScreenRows) {
    ScrollUp(c);
  } else {
    ++c.row;
  }
}

// Puts one cell at the cursor and moves on; column 80 wraps to the next row.
void PutCell(Console& c, uint8_t ch) {
  const int offset = ((c.row - 1) * kScreenColumns + (c.column - 1)) * 2;
  c.video[offset] = ch;
  c.video[offset + 1] = Attribute(c);
  if (c.column == kScreenColumns) {
    c.column = 1;
    LineFeed(c);
  } else {
    ++c.column;
  }
}

// Tells the terminal of a change. Painting put off is done first, when the terminal
// would show the change; otherwise the terminal is not troubled, since it would show
// nothing now.
void Notify(Console& c) {
  // Held, the terminal shows nothing (see Terminal::Hold): it is not told.
  if (c.painting || c.outputHeld) return;
  if (c.deferredPaint != nullptr) {
    if (!c.terminal->WouldShow(c)) return;
    SettleDeferred(c);
  }
  c.terminal->Changed(c);
}

void Fill(Console& c, uint8_t attr) {
  for (int i = 0; i < kVideoBytes; i += 2) {
    c.video[i] = ' ';
    c.video[i + 1] = attr;
  }
}

}  // namespace

void InitConsole(Console& console, Terminal& terminal) {
  console = Console{};
  console.terminal = &terminal;
  Fill(console, kLightGrey);
}

void SettleDeferred(Console& console) {
  void (*const paint)(Console&) = console.deferredPaint;
  if (paint == nullptr) return;
  console.deferredPaint = nullptr;
  const int column = console.column, row = console.row;
  const uint8_t foreground = console.foreground, background = console.background;
  const bool backgroundSet = console.backgroundSet;
  console.painting = true;
  paint(console);
  console.painting = false;
  console.column = column;
  console.row = row;
  console.foreground = foreground;
  console.background = background;
  console.backgroundSet = backgroundSet;
}

void ClearScreen(Console& console) {
  SettleDeferred(console);
  console.terminal->BeforeClear(console);
  Fill(console, Attribute(console));
  console.column = 1;
  console.row = 1;
  Notify(console);
}

void GotoXY(Console& console, int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  console.column = column;
  console.row = row;
  Notify(console);
}

int WhereY(const Console& console) { return console.row; }

void SetBackground(Console& console, uint8_t background) {
  console.background = background & 0x07;
  console.backgroundSet = true;
}

void WriteChar(Console& console, uint8_t ch) {
  if (ch == 7) {
    Bell(console);
    return;
  }
  PutCell(console, ch);
  Notify(console);
}

namespace {

// Cells that fit on the cursor's row before column 80, written in one go; the rest, and
// the cell at column 80 that wraps, go through PutCell.
int FitsOnRow(const Console& c, size_t count) {
  const int room = kScreenColumns - c.column;  // the cells before column 80
  return static_cast<int>(count < static_cast<size_t>(room) ? count : static_cast<size_t>(room));
}

}  // namespace

void WriteText(Console& console, std::string_view text) {
  while (!text.empty()) {
    const int n = FitsOnRow(console, text.size());
    uint8_t* cell = &console.video[((console.row - 1) * kScreenColumns + (console.column - 1)) * 2];
    const uint8_t attr = Attribute(console);
    for (int i = 0; i < n; ++i) {
      cell[2 * i] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
      cell[2 * i + 1] = attr;
    }
    console.column += n;
    text.remove_prefix(static_cast<size_t>(n));
    if (!text.empty()) {
      PutCell(console, static_cast<uint8_t>(text.front()));
      text.remove_prefix(1);
    }
  }
  Notify(console);
}

void WriteRepeated(Console& console, uint8_t ch, int count) {
  while (count > 0) {
    const int n = FitsOnRow(console, static_cast<size_t>(count));
    uint8_t* cell = &console.video[((console.row - 1) * kScreenColumns + (console.column - 1)) * 2];
    const uint8_t attr = Attribute(console);
    for (int i = 0; i < n; ++i) {
      cell[2 * i] = ch;
      cell[2 * i + 1] = attr;
    }
    console.column += n;
    count -= n;
    if (count > 0) {
      PutCell(console, ch);
      --count;
    }
  }
  Notify(console);
}

void WriteBlanks(Console& console, int count) { WriteRepeated(console, ' ', count); }

void WriteColoured(Console& console, std::initializer_list<ColouredText> texts, int blanks) {
  size_t length = static_cast<size_t>(blanks);
  for (const ColouredText& t : texts) length += t.text.size();
  // The screen's cells follow each other row after row, so a row that wraps is written
  // in one go too; one that would reach the screen's last cell scrolls it, cell by cell.
  const int at = (console.row - 1) * kScreenColumns + (console.column - 1);
  if (length >= static_cast<size_t>(kScreenColumns * kScreenRows - at)) {
    for (const ColouredText& t : texts) {
      SetColor(console, t.colour);
      WriteText(console, t.text);
    }
    WriteBlanks(console, blanks);
    return;
  }
  uint8_t* cell = &console.video[static_cast<size_t>(at) * 2];
  const auto background = static_cast<uint8_t>((console.background & 0x07) << 4);
  uint8_t attr = Attribute(console);  // blanks alone are in the colour set
  for (const ColouredText& t : texts) {
    attr = background | (t.colour & 0x0F);
    for (const char c : t.text) {
      cell[0] = static_cast<uint8_t>(c);
      cell[1] = attr;
      cell += 2;
    }
  }
  // The blanks two cells a store. (The builtin: a freestanding build's memcpy is a call
  // even for four bytes.)
  const uint8_t twoBlanks[4] = {' ', attr, ' ', attr};
  int i = 0;
  for (; i + 2 <= blanks; i += 2, cell += 4) CopyFew(cell, twoBlanks, 4);
  if (i < blanks) CopyFew(cell, twoBlanks, 2);
  SetColor(console, attr);
  const int end = at + static_cast<int>(length);  // a cell in column 80 moves the cursor on
  if (console.column + static_cast<int>(length) <= kScreenColumns) {
    console.column += static_cast<int>(length);
  } else {
    console.column = end % kScreenColumns + 1;
    console.row = end / kScreenColumns + 1;
  }
  Notify(console);
}

void WriteNumber(Console& console, long long number) {
  DigitRoom room;
  WriteText(console, DecimalDigits(number, room));
}

void EndLine(Console& console) {
  console.column = 1;
  LineFeed(console);
  Notify(console);
}

void Bell(Console& console) {
  SettleDeferred(console);
  console.terminal->Bell(console);
}

void Pause(Console& console, int milliseconds) {
  SettleDeferred(console);
  console.terminal->Pause(console, milliseconds);
  TakeInterrupt(InterruptPoint::kPause);
}

void ShowNow(Console& console) {
  SettleDeferred(console);
  console.terminal->Flush(console);
}

void HoldOutput(Console& console) {
  console.outputHeld = true;
  console.terminal->Hold();
}

void ReleaseOutput(Console& console) {
  console.outputHeld = false;
  console.terminal->Release();
  Notify(console);
}

void FinishOutput(Console& console) {
  SettleDeferred(console);
  console.terminal->Finish(console);
}

void ConsoleChanged(Console& console) { Notify(console); }

uint8_t CellChar(const Console& console, int column, int row) {
  return console.video[((row - 1) * kScreenColumns + (column - 1)) * 2];
}

uint8_t CellAttr(const Console& console, int column, int row) {
  return console.video[((row - 1) * kScreenColumns + (column - 1)) * 2 + 1];
}

std::string RowBytes(const Console& console, int row) {
  std::string bytes;
  for (int column = 1; column <= kScreenColumns; ++column) {
    bytes += static_cast<char>(CellChar(console, column, row));
  }
  return bytes;
}

bool ScreenIsBlank(const Console& console) {
  for (int i = 0; i < kVideoBytes; i += 2) {
    if (Cp437Glyph(console.video[i]) != U' ') return false;
  }
  return true;
}

std::string ScreenText(const Console& console) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    int last = kScreenColumns;
    while (last >= 1 && Cp437Glyph(CellChar(console, last, row)) == U' ') --last;
    for (int column = 1; column <= last; ++column) text += Cp437Utf8(CellChar(console, column, row));
    text += '\n';
  }
  return text;
}

}  // namespace wendlo
