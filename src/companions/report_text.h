// Text for the companions' reports (wendlo-preview, wendlo-undo): names as the screen
// shows them, table columns, and CSV fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wendlo {

// The bytes of a name as the screen shows them: code page 437 glyphs in UTF-8.
std::string Glyphs(std::string_view bytes);
// `text` (UTF-8) padded with blanks to `width` characters.
std::string Padded(const std::string& text, size_t width);
// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line break, its
// quotes doubled. A field a spreadsheet would take for a formula (starting with =, +, -,
// @, a tab or a carriage return: a user name can be anything) gets a leading
// apostrophe, so that it is shown as the text it is.
std::string CsvField(const std::string& field);

}  // namespace wendlo
