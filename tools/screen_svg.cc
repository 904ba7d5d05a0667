// screen_svg OUT.svg: a picture of a run's pass screen and its credit panel, drawn from
// the console's own cells: `wendlo A 18` on the test platform on a fixed board and a
// fixed day, so the picture changes only when the program's screen does.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "board_gen.h"
#include "platform/cp437.h"
#include "testing/test_run.h"

namespace {

using namespace wendlo;

constexpr int kCellWidth = 9, kCellHeight = 18, kGap = 18;
constexpr const char* kPalette[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                      "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                      "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

std::string Escaped(std::string_view glyph) {
  if (glyph == "&") return "&amp;";
  if (glyph == "<") return "&lt;";
  if (glyph == ">") return "&gt;";
  return std::string(glyph);
}

// One screen at `top`: its backgrounds, then its text in runs of one colour.
void Screen(std::ostringstream& svg, const Console& console, int top) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const int y = top + (row - 1) * kCellHeight;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int background = console.backgroundSet ? (CellAttr(console, column, row) >> 4) & 7 : 0;
      if (background != 0) {
        svg << "<rect x=\"" << (column - 1) * kCellWidth << "\" y=\"" << y << "\" width=\"" << kCellWidth
            << "\" height=\"" << kCellHeight << "\" fill=\"" << kPalette[background] << "\"/>\n";
      }
    }
    for (int column = 1; column <= kScreenColumns;) {
      const int colour = CellAttr(console, column, row) & 0x0F;
      int end = column;
      std::string text;
      while (end <= kScreenColumns && (CellAttr(console, end, row) & 0x0F) == colour) {
        text += Escaped(Cp437Utf8(CellChar(console, end, row)));
        ++end;
      }
      if (text.find_first_not_of(' ') != std::string::npos) {
        svg << "<text x=\"" << (column - 1) * kCellWidth << "\" y=\"" << y + kCellHeight - 4
            << "\" fill=\"" << kPalette[colour] << "\" textLength=\"" << (end - column) * kCellWidth
            << "\" lengthAdjust=\"spacingAndGlyphs\">" << text << "</text>\n";
      }
      column = end;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An option is no file name: `screen_svg --help` once left a picture named "--help".
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: screen_svg OUT.svg\n");
    return 2;
  }
  const board::Day day{2026, 12, 22};
  board::BoardPlan plan{7, day, 40, {}, 0};
  TestRun t;
  t.dos.Bytes("USER.LST") = board::MakeBoard(plan);
  t.dos.dates = {{static_cast<uint16_t>(day.year), static_cast<uint16_t>(day.month),
                  static_cast<uint16_t>(day.day)}};
  if (t.Run("A 18") != 0 || t.terminal.cleared.empty()) {
    std::fprintf(stderr, "screen_svg: the run did not complete\n");
    return 1;
  }
  const int width = kScreenColumns * kCellWidth, height = kScreenRows * kCellHeight;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << 2 * height + kGap
      << "\" viewBox=\"0 0 " << width << ' ' << 2 * height + kGap << "\">\n"
      << "<title>wendlo A 18: the pass's screen, then the credit panel</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n"
      << "<g font-family=\"'DejaVu Sans Mono', Consolas, 'Liberation Mono', monospace\" font-size=\"15\" "
         "xml:space=\"preserve\">\n";
  Screen(svg, t.terminal.cleared.back(), 0);
  svg << "<rect y=\"" << height << "\" width=\"" << width << "\" height=\"" << kGap << "\" fill=\"#303030\"/>\n";
  Screen(svg, t.console, height + kGap);
  svg << "</g>\n</svg>\n";
  std::ofstream(argv[1], std::ios::binary) << svg.str();
  return 0;
}
