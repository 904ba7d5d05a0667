#include "toolkit/progress_gauge.h"

#include <algorithm>

#include "platform/console.h"

namespace wendlo {
namespace {

constexpr uint8_t kFrame = kLightBlue, kCaption = kYellow, kScale = kDarkGrey, kMarks = kLightMagenta;
constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3, kMark = 0xFE, kDot = 0xFA;
constexpr uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
// The box stands in columns 13 to 65: its frame, the scale's left end in column 14, and
// the marks, one per 2 per cent, from column 15 (2 %) to column 64 (100 %).
constexpr int kLeft = 13;
constexpr int kScaleStart = kLeft + 1;
constexpr int kFirstMarkColumn = kScaleStart + 1;
constexpr int kScaleTicks = 10, kTickWidth = 4;
constexpr int kTopRuleLeft = 19, kTopRuleRight = 20;
constexpr int kBottomRule = 51;

void Draw(Console& con, int row) {
  GotoXY(con, kLeft, row);
  SetColor(con, kFrame);
  WriteChar(con, kTopLeft);
  WriteRepeated(con, kHorizontal, kTopRuleLeft);
  WriteChar(con, ' ');
  SetColor(con, kCaption);
  WriteText(con, "% Complete ");
  SetColor(con, kFrame);
  WriteRepeated(con, kHorizontal, kTopRuleRight);
  WriteChar(con, kTopRight);
  EndLine(con);
  GotoXY(con, kLeft, WhereY(con));
  WriteChar(con, kVertical);
  SetColor(con, kScale);
  WriteChar(con, kVertical);
  for (int tick = 0; tick < kScaleTicks; ++tick) {
    WriteRepeated(con, kHorizontal, kTickWidth);
    WriteChar(con, kVertical);
  }
  SetColor(con, kFrame);
  WriteChar(con, kVertical);
  EndLine(con);
  GotoXY(con, kLeft, WhereY(con));
  WriteChar(con, kBottomLeft);
  WriteRepeated(con, kHorizontal, kBottomRule);
  WriteChar(con, kBottomRight);
  EndLine(con);
  GotoXY(con, kScaleStart, row + 1);
  SetColor(con, kMarks);
  WriteChar(con, kMark);
}

// Position / Count in per cent, rounded half away from zero, in exact integer
// arithmetic. A file that shrank under the pass counts as done, so the marks never
// leave the scale.
int Percentage(uint32_t position, uint32_t count) {
  if (count == 0 || position >= count) return 100;
  return static_cast<int>((uint64_t{position} * 200 + count) / (uint64_t{count} * 2));
}

// The column of the mark that stands for `percent` (even, 2 to 100).
int MarkColumn(int percent) { return kFirstMarkColumn - 1 + percent / 2; }

// The least position at which Percentage(position, count) > percent + 2:
// (200 p + c) / 2c >= percent + 3, that is p >= c (2 percent + 5) / 200. None above 96.
uint32_t DueAt(int percent, uint32_t count) {
  if (percent > 96) return UINT32_MAX;
  const uint64_t bound = uint64_t{count} * static_cast<uint64_t>(2 * percent + 5);
  return static_cast<uint32_t>((bound + 199) / 200);
}

}  // namespace

void MoveProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                  uint32_t Count) {
  if (Position == 1) {
    Draw(console, Row);
    gauge.GaugePercent = 0;
  } else if (Count - 1 == Position) {
    // The next mark's column, without moving the scale on; then under the box.
    GotoXY(console, MarkColumn(gauge.GaugePercent) + 1, Row + 1);
    SetColor(console, kMarks);
    WriteChar(console, kMark);
    GotoXY(console, 1, Row + 3);
  } else if (Percentage(Position, Count) > gauge.GaugePercent + 2) {
    gauge.GaugePercent = static_cast<uint8_t>(gauge.GaugePercent + 2);
    GotoXY(console, MarkColumn(gauge.GaugePercent), Row + 1);
    SetColor(console, kMarks);
    WriteChar(console, gauge.GaugePercent % 10 == 0 ? kMark : kDot);
  }
  gauge.count = Count;
  // The finishing mark is due too.
  gauge.dueAt = std::min(DueAt(gauge.GaugePercent, Count), Count - 1);
  SetColor(console, kBlack);
}

}  // namespace wendlo
