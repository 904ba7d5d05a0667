#include "platform/number_text.h"

#include <bit>
#include <cstdint>

#include "platform/speed.h"

namespace wendlo {

namespace {

// "00" to "99".
constexpr struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kDigitPairs;

// The digits of `n` before `end`: where they start. One division a pair of digits, the
// remainder from the quotient.
char* DigitsBefore(char* end, uint32_t n) {
  while (n >= 100) {
    const uint32_t quotient = n / 100;
    end -= 2;
    CopyFew(end, &kDigitPairs.text[2 * (n - quotient * 100)], 2);
    n = quotient;
  }
  if (n >= 10) {
    end -= 2;
    CopyFew(end, &kDigitPairs.text[2 * n], 2);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

}  // namespace

char* PutDigits(char* out, uint32_t number, int digits) {
  char* const end = out + digits;
  DigitsBefore(end, number);
  return end;
}

std::string_view DecimalDigits(long long number, DigitRoom& room) {
  // Every number the program writes lies within 32 bits, where a number is done with one
  // division a pair of digits: on the DOS host a 64-bit division is a long routine.
  char* const end = room.text + sizeof room.text;
  if (number >= 0 && number <= 0xFFFFFFFFLL) {
    const char* const first = DigitsBefore(end, static_cast<uint32_t>(number));
    return std::string_view(first, static_cast<size_t>(end - first));
  }
  char* first = end;
  unsigned long long magnitude = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
  // The low digits of a number beyond 32 bits in 64; the rest in 32 bits.
  for (; magnitude > 0xFFFFFFFFULL; magnitude /= 10)
    *--first = static_cast<char>('0' + magnitude % 10);
  first = DigitsBefore(first, static_cast<uint32_t>(magnitude));
  if (number < 0) *--first = '-';
  return std::string_view(first, static_cast<size_t>(end - first));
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
