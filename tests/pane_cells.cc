// pane_cells: reads `tmux capture-pane -p -e` of an 80 x 25 pane on standard input and
// prints its cells, one row a line, each cell as glyph, foreground and background
// (0 to 15): the pane's default colours count as 7 on 0, bold with a dark colour as its
// bright colour. Two panes that show the same screen print the same text.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Cell {
  std::string glyph = " ";
  int fg = -1, bg = -1;
  bool bold = false;
};

// ANSI colour order to PC colour numbers.
constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Sgr(const std::string& params, Cell& pen) {
  std::vector<int> n;
  size_t at = 0;
  while (at <= params.size()) {
    const size_t semi = params.find(';', at);
    const std::string part = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    n.push_back(part.empty() ? 0 : std::stoi(part));
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  for (size_t i = 0; i < n.size(); ++i) {
    const int v = n[i];
    if (v == 0) pen = Cell{};
    else if (v == 1) pen.bold = true;
    else if (v == 22) pen.bold = false;
    else if (v >= 30 && v <= 37) pen.fg = kPc[v - 30];
    else if (v >= 90 && v <= 97) pen.fg = kPc[v - 90] + 8;
    else if (v == 39) pen.fg = -1;
    else if (v >= 40 && v <= 47) pen.bg = kPc[v - 40];
    else if (v >= 100 && v <= 107) pen.bg = kPc[v - 100] + 8;
    else if (v == 49) pen.bg = -1;
    else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
      const int c = n[i + 2];
      const int pc = c < 8 ? kPc[c] : c < 16 ? kPc[c - 8] + 8 : 7;
      (v == 38 ? pen.fg : pen.bg) = pc;
      i += 2;
    }
  }
}

}  // namespace

int main() {
  std::string line;
  int rows = 0;
  while (rows < 25 && std::getline(std::cin, line)) {
    std::vector<Cell> cells;
    Cell pen;
    for (size_t i = 0; i < line.size();) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
        const size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') Sgr(line.substr(i + 2, end - i - 2), pen);
        i = end + 1;
        continue;
      }
      const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      Cell cell = pen;
      cell.glyph = line.substr(i, length);
      cells.push_back(cell);
      i += length;
    }
    cells.resize(80);
    for (const Cell& cell : cells) {
      int fg = cell.fg < 0 ? 7 : cell.fg;
      if (cell.bold && fg < 8) fg += 8;
      const int bg = cell.bg < 0 ? 0 : cell.bg;
      // A blank shows only its background.
      std::printf("%s%d/%d|", cell.glyph.c_str(), cell.glyph == " " ? 0 : fg, bg);
    }
    std::printf("\n");
    ++rows;
  }
  for (; rows < 25; ++rows) {
    for (int i = 0; i < 80; ++i) std::printf(" 0/0|");
    std::printf("\n");
  }
  return 0;
}
