// Text for the companions' reports (wendlo-preview, wendlo-undo): names as the screen
// shows them, table columns, and CSV fields.
#pragma once

#include <cstddef>
#include <cstdio>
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

// What a CSV starts with. Both companions' CSVs are UTF-8; on Windows they start with its
// byte-order mark, without which a spreadsheet there reads them in the ANSI code page
// and a name's code page 437 glyphs come out garbled. Elsewhere nothing: the mark would
// be three bytes of text to the tools that read CSV there.
#if defined(_WIN32)
inline constexpr std::string_view kCsvStart = "\xEF\xBB\xBF";
#else
inline constexpr std::string_view kCsvStart = "";
#endif
// Writes the CSV's start and its header row, `columns` and CR LF.
void CsvHeader(std::FILE* out, const char* columns);

}  // namespace wendlo
