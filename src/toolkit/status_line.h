// The bullet lines of the start-up screen and of the alerts.
#pragma once

#include <string_view>

namespace wendlo {

struct Console;

// "■ " in light cyan, the message in light grey, end of line.
void StatusLine(Console& console, std::string_view message);
// "■ " in light red, the message in light grey, end of line.
void AlertLine(Console& console, std::string_view message);
// The bullet of an alert alone, in light red.
void AlertBullet(Console& console);
// An alert group sounds the bell twice.
void TwoBells(Console& console);
// Text in light grey, end of line.
void PlainLine(Console& console, std::string_view text);

}  // namespace wendlo
