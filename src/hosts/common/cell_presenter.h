// The presenter for a console that is written cell by cell (the Windows console API):
// the console's cells go to it as characters and colour bytes, only the rectangle that
// changed since the last show, at most about 30 shows a second, before every pause and
// at the end, and nothing between Hold and Release. No escape sequences.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/terminal.h"

namespace wendlo {

struct ConsoleCell {
  char16_t character;  // the glyph of the cell's code page 437 byte, as UTF-16
  uint16_t attribute;  // the DOS colour byte, which is the console's attribute
};

// What such a console offers. Rows and columns count from 0 at the top left of the
// program's screen; a rectangle is its first and last row and column, inclusive.
class CellConsole {
 public:
  virtual ~CellConsole() = default;
  // Writes the cells of a rectangle, row by row; false when the console refused.
  virtual bool WriteCells(int top, int left, int bottom, int right, const ConsoleCell* cells) = 0;
  virtual bool SetCursor(int row, int column) = 0;
  // Sounds the bell, after everything written before it.
  virtual bool Bell() = 0;
};

// A presenter over `console`. Where the program set no background, `startBackground`
// (the console's own when the run started, 0 to 15) is the cells' background.
std::unique_ptr<Terminal> MakeCellTerminal(CellConsole& console, uint8_t startBackground,
                                           bool instantPauses);

}  // namespace wendlo
