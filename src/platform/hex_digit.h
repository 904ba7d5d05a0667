// The value of a hexadecimal digit, as the age reader and the panel's colour codes read it.
#pragma once

namespace wendlo {

// The digit's value (0 to 9, A to F in either case), or -1.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace wendlo
