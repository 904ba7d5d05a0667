#include "platform/number_text.h"

#include <cstdint>

namespace wendlo {

void AppendNumber(std::string& text, long long number) {
  char digits[21];  // 20 digits and a sign
  char* first = digits + sizeof digits;
  unsigned long long magnitude = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
  // The low digits of a number beyond 32 bits in 64; the rest in 32 bits, where every
  // number the program writes lies: on the DOS host a 64-bit division is a long routine.
  for (; magnitude > 0xFFFFFFFFULL; magnitude /= 10)
    *--first = static_cast<char>('0' + magnitude % 10);
  for (auto n = static_cast<uint32_t>(magnitude);; n /= 10) {
    *--first = static_cast<char>('0' + n % 10);
    if (n < 10) break;
  }
  if (number < 0) *--first = '-';
  text.append(first, digits + sizeof digits);
}

std::string NumberText(long long number) {
  std::string text;
  AppendNumber(text, number);
  return text;
}

}  // namespace wendlo
