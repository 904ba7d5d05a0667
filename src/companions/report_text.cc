/*
 * Turns raw name bytes into UTF-8 and lays text out for reports, either as blank-padded columns or
 * as CSV fields and a header row.
 */
#include "companions/report_text.h"

#include "platform/cp437.h"

namespace wendlo {

std::string Glyphs(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) text += Cp437Utf8(static_cast<uint8_t>(c));
  return text;
}

std::string Padded(const std::string& text, size_t width) {
  size_t characters = 0;
  // Continuation bytes (10xxxxxx) are not counted, so a three-byte glyph such as ■ takes one
  // column. Text already wider than `width` comes back whole.
  for (const char c : text) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return text + std::string(characters < width ? width - characters : 0, ' ');
}

std::string CsvField(const std::string& field) {
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
  const std::string text = formula ? "'" + field : field;
  // Tested with the apostrophe already on, so a field starting with a carriage return gets both,
  // the apostrophe inside the quotes.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void CsvHeader(std::FILE* out, const char* columns) {
  std::fprintf(out, "%.*s%s\r\n", static_cast<int>(kCsvStart.size()), kCsvStart.data(), columns);
}

}  // namespace wendlo
