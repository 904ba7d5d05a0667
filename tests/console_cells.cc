// console_cells.exe: prints the cells of the 80 x 25 screen at the top of the console
// window it runs in, as pane_cells prints a tmux pane's: one row a line, each cell as its
// glyph (UTF-8), foreground and background. Run after wendlo.exe in the same console, it
// shows what the program left in the console's own cells.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 1;
  CHAR_INFO cells[25 * 80];
  SMALL_RECT region{0, 0, 79, 24};
  if (!ReadConsoleOutputW(console, cells, COORD{80, 25}, COORD{0, 0}, &region)) return 1;
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const CHAR_INFO& c = cells[row * 80 + column];
      char glyph[8] = {};
      const int n = WideCharToMultiByte(CP_UTF8, 0, &c.Char.UnicodeChar, 1, glyph, sizeof glyph, nullptr, nullptr);
      const std::string g(glyph, n > 0 ? n : 0);
      const int fg = c.Attributes & 0x0F, bg = (c.Attributes >> 4) & 0x0F;
      text += g + std::to_string(g == " " ? 0 : fg) + "/" + std::to_string(bg) + "|";
    }
    text += "\n";
  }
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return 0;
}
