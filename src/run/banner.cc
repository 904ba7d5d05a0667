/*
 * Writes the title and its rule at the console's cursor, setting each colour before the text that
 * takes it, then holds the banner for a pause.
 */
#include "run/banner.h"

#include <cstdint>

#include "platform/console.h"
#include "run/run_state.h"

namespace wendlo {
namespace {

constexpr int kBannerPause = 500;
constexpr int kRuleLength = 79;
constexpr uint8_t kRule = 0xC4;

}  // namespace

void WriteTitleLine(Console& con) {
  SetColor(con, kLightCyan);
  WriteText(con, "\xFE \xFE \xFE ");
  SetColor(con, kWhite);
  WriteText(con, Identity::Title);
  WriteText(con, " - Version ");
  WriteText(con, Identity::Version);
  WriteText(con, " - by Dravelin");
  EndLine(con);
  SetColor(con, kLightMagenta);
  WriteRepeated(con, kRule, kRuleLength);
}

void ShowBanner(Console& con) {
  WriteTitleLine(con);
  // The cursor still stands on the rule's row: this ends that row, and the next call makes the
  // empty one.
  EndLine(con);
  EndLine(con);
  Pause(con, kBannerPause);
}

}  // namespace wendlo
