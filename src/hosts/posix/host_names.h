// A DOS file name as the POSIX host finds it, for the file services and for the check of
// a standard handle against the board's files.
#pragma once

#include <string>
#include <string_view>

namespace wendlo {

// The exact name if it is there (or holds a directory); otherwise the one entry of the
// current directory that differs from it only in case; otherwise the name as given.
std::string HostName(std::string_view name);

}  // namespace wendlo
