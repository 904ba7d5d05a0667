#include "toolkit/status_line.h"

#include "platform/console.h"

namespace wendlo {

void StatusLine(Console& console, std::string_view message) {
  SetColor(console, 11);
  WriteText(console, "\xFE ");
  PlainLine(console, message);
}

void AlertBullet(Console& console) {
  SetColor(console, 12);
  WriteText(console, "\xFE ");
}

void AlertLine(Console& console, std::string_view message) {
  AlertBullet(console);
  PlainLine(console, message);
}

void TwoBells(Console& console) {
  WriteChar(console, 7);
  WriteChar(console, 7);
}

void PlainLine(Console& console, std::string_view text) {
  SetColor(console, 7);
  WriteText(console, text);
  EndLine(console);
}

}  // namespace wendlo
