// Who the programs are and the names of the board's files they work on, each said once:
// the user file, the log, the run's short name (the log's base name and the usage text's
// command), the tag of its log lines, the banner's title, and the version of all three.
#pragma once

#include <string_view>

#include "board/version.h"
#include "toolkit/log_format.h"

namespace wendlo {

// The board's user file and the log, in the directory the programs are started in.
inline constexpr std::string_view kUserFileName = "USER.LST";
inline constexpr std::string_view kLogFileName = "WENDLO.LOG";

struct Identity {
  static constexpr std::string_view ShortName = kLogFileName.substr(0, kLogFileName.find('.'));
  static constexpr std::string_view LogTag = kRunLogTag;
  static constexpr std::string_view Title = "Ostrivane";
  static constexpr std::string_view Version = WENDLO_VERSION;
};

}  // namespace wendlo
