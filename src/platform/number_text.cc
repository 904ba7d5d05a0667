#include "platform/number_text.h"

#include <bit>
#include <cstdint>

namespace wendlo {

std::string_view DecimalDigits(long long number, DigitRoom& room) {
  char* const digits = room.text;
  char* first = digits + sizeof room.text;
  unsigned long long magnitude = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
  // The low digits of a number beyond 32 bits in 64; the rest in 32 bits, where every
  // number the program writes lies: on the DOS host a 64-bit division is a long routine.
  for (; magnitude > 0xFFFFFFFFULL; magnitude /= 10)
    *--first = static_cast<char>('0' + magnitude % 10);
  // One division a digit: the remainder from the quotient.
  for (auto n = static_cast<uint32_t>(magnitude);;) {
    const uint32_t quotient = n / 10;
    *--first = static_cast<char>('0' + (n - quotient * 10));
    if (quotient == 0) break;
    n = quotient;
  }
  if (number < 0) *--first = '-';
  return std::string_view(first, static_cast<size_t>(digits + sizeof room.text - first));
}

void AppendNumber(std::string& text, long long number) {
  DigitRoom room;
  text += DecimalDigits(number, room);
}

int DecimalLength(uint32_t number) {
  static constexpr uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
  // From the bits: log10(2) is about 1233 / 4096, which is one digit short at most.
  const int estimate = std::bit_width(number) * 1233 >> 12;
  const int digits = estimate + (number >= kPowers[estimate] ? 1 : 0);
  return digits > 0 ? digits : 1;
}

std::string NumberText(long long number) {
  std::string text;
  AppendNumber(text, number);
  return text;
}

}  // namespace wendlo
