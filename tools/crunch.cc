/*
 * Compiles a text panel into a compact screen image and prints that image as C++ source.
 * ParsePanel reads pairs of lines, characters then colours, into rows of cells; EncodePanel packs
 * the rows into colour changes, runs and plain characters; ImageSource writes the bytes as an
 * array. A bad panel stops at ParsePanel, which returns nothing and puts the reason in error.
 */
#include "crunch.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/cp437.h"
#include "platform/hex_digit.h"
#include "toolkit/crunched_image.h"

namespace wendlo::crunch {
namespace {

// The code page 437 byte of each glyph in a UTF-8 line.
std::optional<std::vector<uint8_t>> Cp437Bytes(const std::string& utf8) {
  static const std::map<std::string, uint8_t> bytes = [] {
    std::map<std::string, uint8_t> m;
    // Counting down lets the lowest byte win where two share a glyph. The space is then set by
    // hand, since ParsePanel knows blanks by byte 32.
    for (int b = 255; b >= 1; --b) m[std::string(Cp437Utf8(static_cast<uint8_t>(b)))] = static_cast<uint8_t>(b);
    m[" "] = ' ';
    return m;
  }();
  std::vector<uint8_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    // The lead byte gives the length of the UTF-8 sequence; one cut short at the line's end is not
    // in the map and fails the line.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const auto it = bytes.find(utf8.substr(i, n));
    if (it == bytes.end()) return std::nullopt;
    out.push_back(it->second);
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::vector<PanelRow>> ParsePanel(const std::string& source, std::string& error) {
  std::vector<PanelRow> rows;
  std::istringstream in(source);
  std::string line;
  // Holds a character line until its colours arrive; empty and "#" lines may stand between the
  // two.
  std::optional<std::vector<uint8_t>> chars;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '|') {
      if (chars) return error = where + "a character line without its colours", std::nullopt;
      chars = Cp437Bytes(line.substr(1));
      if (!chars) return error = where + "a character outside code page 437", std::nullopt;
      if (chars->size() > 80) return error = where + "wider than 80 columns", std::nullopt;
    } else if (line[0] == ':') {
      if (!chars) return error = where + "colours without characters", std::nullopt;
      const std::string colours = line.substr(1);
      PanelRow row;
      for (size_t i = 0; i < chars->size(); ++i) {
        PanelCell cell;
        cell.ch = (*chars)[i];
        cell.blank = cell.ch == ' ';
        const int digit = i < colours.size() ? HexDigit(colours[i]) : -1;
        if (digit < 0 && !cell.blank) {
          return error = where + "no colour for column " + std::to_string(i + 1), std::nullopt;
        }
        // The 7 is only a filler for blanks without a digit: EncodePanel ignores the colour of a
        // blank.
        cell.colour = static_cast<uint8_t>(digit < 0 ? 7 : digit);
        row.push_back(cell);
      }
      while (!row.empty() && row.back().blank) row.pop_back();
      // A row of blanks alone is kept as an empty row and counts towards the 24.
      rows.push_back(row);
      chars.reset();
    } else {
      return error = where + "neither \"|\", \":\" nor \"#\"", std::nullopt;
    }
  }
  if (chars) return error = "the last character line has no colours", std::nullopt;
  if (rows.size() > 24) return error = "more than 24 rows", std::nullopt;
  return rows;
}

std::vector<uint8_t> EncodePanel(const std::vector<PanelRow>& rows) {
  std::vector<uint8_t> image = {16};  // black background
  // Matches no colour, so the first visible cell writes its own. The colour then carries over from
  // row to row.
  int colour = -1;
  for (const PanelRow& row : rows) {
    for (size_t i = 0; i < row.size();) {
      const PanelCell& cell = row[i];
      size_t run = 1;
      // A run stops at 256 because its length is stored less one in a single byte.
      while (i + run < row.size() && run < 256 && row[i + run].ch == cell.ch &&
             (cell.blank || row[i + run].colour == cell.colour)) {
        ++run;
      }
      if (!cell.blank && cell.colour != colour) {
        colour = cell.colour;
        image.push_back(static_cast<uint8_t>(colour));
      }
      if (cell.blank && run >= 2) {
        image.push_back(kImageBlankRun);
        image.push_back(static_cast<uint8_t>(run - 1));
      } else if (run >= 4 || cell.ch < 27) {
        // Three bytes beat four or more plain ones. Characters below 27 go this way even singly,
        // since colours and the background are bare low bytes: five 'A's end in 4, 65.
        image.push_back(kImageCharRun);
        image.push_back(static_cast<uint8_t>(run - 1));
        image.push_back(cell.ch);
      } else {
        image.insert(image.end(), run, cell.ch);
      }
      i += run;
    }
    image.push_back(kImageNewLine);
  }
  image.push_back(kImageNewLine);
  return image;
}

std::string ImageSource(const std::vector<uint8_t>& image) {
  std::string out =
      "// Made by crunch_image from credit_panel.txt; edit the panel, not this file.\n"
      "#include \"toolkit/credit_screen.h\"\n\n"
      "namespace wendlo {\n\n"
      "const uint8_t CreditImage[] = {";
  for (size_t i = 0; i < image.size(); ++i) {
    out += i % 16 == 0 ? "\n   " : "";
    // The longest text, " 255,", takes six bytes with its terminator.
    char byte[8];
    std::snprintf(byte, sizeof byte, " %u,", image[i]);
    out += byte;
  }
  out += "\n};\n\nconst uint16_t CreditImageLength = " + std::to_string(image.size()) +
         ";\n\n}  // namespace wendlo\n";
  return out;
}

}  // namespace wendlo::crunch
