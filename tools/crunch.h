// The credit panel's readable source and its encoding into the stored image format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendlo::crunch {

struct PanelCell {
  uint8_t ch = ' ';
  uint8_t colour = 7;
  bool blank = true;
};

using PanelRow = std::vector<PanelCell>;

// Rows from the panel source: "|" lines of characters, each followed by a ":" line of
// hex colour digits. `error` says what is wrong with a source that does not parse.
std::optional<std::vector<PanelRow>> ParsePanel(const std::string& source, std::string& error);

// The image: black background, then per row its cells and a new line, then one more new
// line so the row after the panel stays blank.
std::vector<uint8_t> EncodePanel(const std::vector<PanelRow>& rows);

// The image as a C++ source file defining CreditImage and CreditImageLength.
std::string ImageSource(const std::vector<uint8_t>& image);

}  // namespace wendlo::crunch
