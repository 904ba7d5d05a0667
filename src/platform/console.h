// The 80 x 25 colour text console the program writes to.
//
// The cells are the 4000 bytes of PC text video memory: a character byte (code page 437)
// and an attribute byte (foreground in bits 0-3, background in bits 4-6, blink in bit 7)
// per cell, row by row. The console knows nothing of how it is shown; every change is
// reported to its Terminal, which decides when and how the operator sees it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace wendlo {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;

// The PC text colours the program uses, by their numbers.
enum Colour : uint8_t {
  kBlack = 0,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

struct Console {
  std::array<uint8_t, kVideoBytes> video{};
  int column = 1;  // cursor, both counted from 1
  int row = 1;
  uint8_t foreground = kLightGrey;
  uint8_t background = 0;
  bool backgroundSet = false;  // until then the background is the terminal's own
  bool outputHeld = false;     // from HoldOutput to ReleaseOutput
  Terminal* terminal = nullptr;
  // Painting put off (DeferPainting) and not yet done; `painting` while it is being done,
  // or while cells are painted that the terminal is told of together (ConsoleChanged).
  void (*deferredPaint)(Console&) = nullptr;
  bool painting = false;
};

// A console showing on `terminal`: blanks in light grey on black, cursor at 1,1.
void InitConsole(Console& console, Terminal& terminal);

void ClearScreen(Console& console);
void GotoXY(Console& console, int column, int row);
int WhereY(const Console& console);
inline void SetColor(Console& console, uint8_t foreground) { console.foreground = foreground & 0x0F; }
void SetBackground(Console& console, uint8_t background);

// Character 7 sounds the bell, shows nothing and leaves the cursor; every other byte is
// put on the screen as its glyph.
void WriteChar(Console& console, uint8_t ch);
// Every byte of the text is put on the screen as its glyph; texts never ring the bell.
void WriteText(Console& console, std::string_view text);
void WriteRepeated(Console& console, uint8_t ch, int count);
void WriteNumber(Console& console, long long number);
void WriteBlanks(Console& console, int count);
// A row's texts, each in its own colour (SetColor, WriteText), then `blanks` blanks in
// the last one's, which the colour stays at: in one go, but where they reach the screen's
// last cell (which scrolls it).
struct ColouredText {
  std::string_view text;
  uint8_t colour;
};
void WriteColoured(Console& console, std::initializer_list<ColouredText> texts, int blanks);
void EndLine(Console& console);
void Bell(Console& console);
// Shows the console and waits; a request cuts the wait short and is taken at its end
// (an interrupt point).
void Pause(Console& console, int milliseconds);

// Would a change be shown now? When not, painting that the next change covers may be
// put off, and left undone if it is covered.
inline bool WouldShow(const Console& console) { return console.terminal->WouldShow(console); }
// Puts painting off: `paint` is done, unseen by the terminal and with the cursor and
// colours kept, before the terminal is next shown or told of anything (when a frame is
// due, at a pause, a clear, a bell, the end), or by SettleDeferred. Meanwhile the cursor
// and the colour are as the painting leaves them. Whatever is painted in between must
// lie outside the cells `paint` paints.
inline void DeferPainting(Console& console, void (*paint)(Console&), int column, int row,
                          uint8_t foreground) {
  console.deferredPaint = paint;
  console.column = column;
  console.row = row;
  console.foreground = foreground & 0x0F;
}
// Does the painting put off, if any, now.
void SettleDeferred(Console& console);

// Has the terminal show the console now, before the program waits for something.
void ShowNow(Console& console);
// Nothing reaches the operator's terminal from HoldOutput to ReleaseOutput.
void HoldOutput(Console& console);
void ReleaseOutput(Console& console);
// The run has ended: the terminal shows the last screen and is left usable.
void FinishOutput(Console& console);
// The cursor to `column`, `row` (on the screen), as GotoXY puts it, but the terminal is
// not told yet: for a loop that puts the cursor back in one place every round and tells
// the terminal once in a while (ConsoleChanged).
inline void SetCursor(Console& console, int column, int row) {
  console.column = column;
  console.row = row;
}
// Tells the terminal the console changed: video memory written directly, or the cursor
// set by SetCursor.
void ConsoleChanged(Console& console);

uint8_t CellChar(const Console& console, int column, int row);
uint8_t CellAttr(const Console& console, int column, int row);
// The character bytes of a row, trailing blanks included.
std::string RowBytes(const Console& console, int row);
bool ScreenIsBlank(const Console& console);
// The screen as UTF-8 text: 25 lines, trailing blanks cut, each ended by a line feed.
std::string ScreenText(const Console& console);

}  // namespace wendlo
