// Code page 437: the character set of the PC text screen and of the names in the user file.
#pragma once

#include <cstdint>
#include <string_view>

namespace wendlo {

// The Unicode glyph of every byte, control range included (1..31 and 127 as their screen
// look-alikes, 0 as a blank), so that no byte ever reaches a terminal as a control code.
char32_t Cp437Glyph(uint8_t byte);

// The UTF-8 bytes of a byte's glyph.
std::string_view Cp437Utf8(uint8_t byte);

}  // namespace wendlo
