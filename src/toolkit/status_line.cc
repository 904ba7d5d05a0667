/*
 * Writes messages in fixed colours; the bulleted lines colour only their bullet and leave the text
 * and line end to PlainLine.
 */
#include "toolkit/status_line.h"

#include "platform/console.h"

namespace wendlo {

void StatusLine(Console& console, std::string_view message) {
  SetColor(console, kLightCyan);
  WriteText(console, "\xFE ");
  PlainLine(console, message);
}

// Leaves the line open and the colour light red for whatever the caller writes next.
void AlertBullet(Console& console) {
  SetColor(console, kLightRed);
  WriteText(console, "\xFE ");
}

void AlertLine(Console& console, std::string_view message) {
  AlertBullet(console);
  PlainLine(console, message);
}

void TwoBells(Console& console) {
  Bell(console);
  Bell(console);
}

void PlainLine(Console& console, std::string_view text) {
  SetColor(console, kLightGrey);
  WriteText(console, text);
  EndLine(console);
}

}  // namespace wendlo
