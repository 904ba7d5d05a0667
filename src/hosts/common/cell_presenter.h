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

// A presenter over `console`. `startAttribute` is the console's own attribute when the
// run started: where the program set no background, its background is the cells'; with
// `colour` false, it is every cell's attribute.
std::unique_ptr<Terminal> MakeCellTerminal(CellConsole& console, uint8_t startAttribute,
                                           bool instantPauses, bool colour = true);

}  // namespace wendlo
