// The command tail, its words, and the number reader the age argument goes through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wendlo {

// The arguments after the program name joined by single blanks, as DOS hands them over.
std::string CommandTail(int argc, const char* const* argv);

// What follows the program's name in a command line kept whole, as Windows keeps it: the
// name ends at the first blank or tab outside double quotes, as the C runtime reads it;
// the rest is the command tail as it was typed, quotes and all, as DOS hands it over.
std::string_view TailAfterProgramName(std::string_view commandLine);

// Words are separated by one or more characters of code 32 or less; there is no quoting.
std::vector<std::string_view> CommandWords(std::string_view tail);

// The whole number a text spells: optional blanks, an optional sign, then decimal digits
// or "$" and hexadecimal digits, to the end of the text, within 32 bits. 0 otherwise.
int32_t TextToNumber(std::string_view text);

// The checks of the command line's words, in their order: exactly two words; the first's
// first character a letter (either case); the second a number from 1 to 255.
enum class ArgumentError : uint8_t { kNone, kWordCount, kFlag, kAge };
struct CheckedArguments {
  ArgumentError error = ArgumentError::kNone;
  char GrantFlag = 0;      // 'A' to 'Z' when no error
  uint8_t MinimumAge = 0;  // 1 to 255 when no error
};
CheckedArguments CheckArguments(const std::vector<std::string_view>& words);
// The alert's line for a failed check ("Invalid AR Flag!  Valid Range: 'A' -> 'Z'", ...);
// "Invalid Command Line Options" for the word count.
std::string_view ArgumentErrorText(ArgumentError error);

}  // namespace wendlo
