// Numbers as the program writes them, on the screen, in the log and in its reports: in
// decimal at their natural width, a minus sign when negative. One formatter for all, so
// that the DOS host carries the library's number code once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendlo {

// Room for the longest number: 20 digits and a sign.
struct DigitRoom {
  char text[21];
};
// The digits of `number`, written into `room`.
std::string_view DecimalDigits(long long number, DigitRoom& room);
// The digits of `number` at `out`, `digits` of them (DecimalLength's count): where they
// end. For a text whose length is worked out before it is written.
char* PutDigits(char* out, uint32_t number, int digits);
void AppendNumber(std::string& text, long long number);
std::string NumberText(long long number);
// The digits of a number as AppendNumber writes it.
int DecimalLength(uint32_t number);
// The `length` decimal digits of `text` from `at` on as `value`; false when one is none.
// (The caller sees that `text` reaches that far.)
inline bool DecimalField(std::string_view text, size_t at, size_t length, uint16_t& value) {
  value = 0;
  for (size_t i = at; i < at + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
  }
  return true;
}

}  // namespace wendlo
