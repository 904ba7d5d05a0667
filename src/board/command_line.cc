/*
 * Turns a command line into a checked flag and age. CommandTail joins an argv, or
 * TailAfterProgramName cuts the program's name off a raw line; CommandWords splits the text that
 * is left, and CheckArguments validates the words, reading the age with TextToNumber.
 */
#include "board/command_line.h"

#include "platform/hex_digit.h"
#include "toolkit/log_format.h"

namespace wendlo {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// Blanks inside double quotes belong to the name: "C:\a b\x.exe" M 21 yields " M 21", its leading
// blank kept.
std::string_view TailAfterProgramName(std::string_view commandLine) {
  bool quoted = false;
  size_t i = 0;
  for (; i < commandLine.size(); ++i) {
    if (commandLine[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (commandLine[i] == ' ' || commandLine[i] == '\t')) {
      break;
    }
  }
  return commandLine.substr(i);
}

// The words are views into tail, so its text must outlive them. None is empty, which
// CheckArguments relies on.
std::vector<std::string_view> CommandWords(std::string_view tail) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) <= 32) ++i;
    const size_t start = i;
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) > 32) ++i;
    if (i > start) words.push_back(tail.substr(start, i - start));
  }
  return words;
}

// Bad or out-of-range text reads as 0, the same as a real zero.
int32_t TextToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;  // no digit
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked at each digit, so value cannot wrap its 64 bits however long the text.
    if (value > limit) return 0;
  }
  // Two's complement in 32 bits: $FFFFFFFF is -1, and a minus sign negates the pattern.
  auto bits = static_cast<uint32_t>(value);
  // Unsigned, so -2147483648 keeps its pattern 80000000h without signed overflow; -$FFFFFFFF gives
  // 1.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

CheckedArguments CheckArguments(const std::vector<std::string_view>& words) {
  CheckedArguments checked;
  if (words.size() != 2) {
    checked.error = ArgumentError::kWordCount;
    return checked;
  }
  // Only the first character counts: "mx" gives 'M'.
  char flag = words[0][0];
  if (flag >= 'a' && flag <= 'z') flag = static_cast<char>(flag - 'a' + 'A');
  if (flag < 'A' || flag > 'Z') {
    checked.error = ArgumentError::kFlag;
    return checked;
  }
  const int32_t age = TextToNumber(words[1]);
  // The lower bound also catches TextToNumber's 0 for unreadable text; "$15" passes as 21.
  if (age < 1 || age > kOldestAge) {
    checked.error = ArgumentError::kAge;
    return checked;
  }
  checked.GrantFlag = flag;
  checked.MinimumAge = static_cast<uint8_t>(age);
  return checked;
}

std::string_view ArgumentErrorText(ArgumentError error) {
  switch (error) {
    case ArgumentError::kFlag: return "Invalid AR Flag!  Valid Range: 'A' -> 'Z'";
    case ArgumentError::kAge: return "Invalid Age!  Valid Range: 1-255";
    default: return "Invalid Command Line Options";
  }
}

}  // namespace wendlo
