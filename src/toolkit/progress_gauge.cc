#include "toolkit/progress_gauge.h"

#include <cmath>

#include "platform/console.h"

namespace wendlo {
namespace {

constexpr uint8_t kFrame = 9, kCaption = 14, kScale = 8, kMarks = 13;
constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3, kMark = 0xFE, kDot = 0xFA;
constexpr int kLeft = 13;

void Draw(Console& con, int row) {
  GotoXY(con, kLeft, row);
  SetColor(con, kFrame);
  WriteChar(con, 0xDA);
  WriteRepeated(con, kHorizontal, 19);
  WriteChar(con, ' ');
  SetColor(con, kCaption);
  WriteText(con, "% Complete ");
  SetColor(con, kFrame);
  WriteRepeated(con, kHorizontal, 20);
  WriteChar(con, 0xBF);
  EndLine(con);
  GotoXY(con, kLeft, WhereY(con));
  WriteChar(con, kVertical);
  SetColor(con, kScale);
  WriteChar(con, kVertical);
  for (int tick = 0; tick < 10; ++tick) {
    WriteRepeated(con, kHorizontal, 4);
    WriteChar(con, kVertical);
  }
  SetColor(con, kFrame);
  WriteChar(con, kVertical);
  EndLine(con);
  GotoXY(con, kLeft, WhereY(con));
  WriteChar(con, 0xC0);
  WriteRepeated(con, kHorizontal, 51);
  WriteChar(con, 0xD9);
  EndLine(con);
  GotoXY(con, kLeft + 1, row + 1);
  SetColor(con, kMarks);
  WriteChar(con, kMark);
}

// Position / Count in per cent, rounded half away from zero. A file that shrank under
// the pass counts as done, so the marks never leave the scale.
int Percentage(uint32_t position, uint32_t count) {
  if (count == 0 || position >= count) return 100;
  return static_cast<int>(std::round(static_cast<double>(position) / count * 100.0));
}

}  // namespace

void ShowProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                  uint32_t Count) {
  if (Position == 1) {
    Draw(console, Row);
    gauge.GaugePercent = 0;
  } else if (Count - 1 == Position) {
    GotoXY(console, gauge.GaugePercent / 2 + 15, Row + 1);
    SetColor(console, kMarks);
    WriteChar(console, kMark);
    GotoXY(console, 1, Row + 3);
  } else if (Percentage(Position, Count) > gauge.GaugePercent + 2) {
    gauge.GaugePercent = static_cast<uint8_t>(gauge.GaugePercent + 2);
    GotoXY(console, gauge.GaugePercent / 2 + 14, Row + 1);
    SetColor(console, kMarks);
    WriteChar(console, gauge.GaugePercent % 10 == 0 ? kMark : kDot);
  }
  SetColor(console, 0);
}

}  // namespace wendlo
