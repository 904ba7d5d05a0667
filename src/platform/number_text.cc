#include "platform/number_text.h"

#include <charconv>

namespace wendlo {

void AppendNumber(std::string& text, long long number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

std::string NumberText(long long number) {
  std::string text;
  AppendNumber(text, number);
  return text;
}

}  // namespace wendlo
