// The two presenters of the hosts that write to a byte stream (POSIX, Windows), writing
// to `fd`: a smart terminal gets the difference between what it shows and the console,
// as cursor moves, colour changes and UTF-8 glyphs; anything else gets plain screens.
#pragma once

#include <memory>

#include "platform/terminal.h"

namespace wendlo {

std::unique_ptr<Terminal> MakeSmartTerminal(int fd, bool instantPauses);
// `crlf`: lines end with CR LF, as text files do on Windows.
std::unique_ptr<Terminal> MakePlainTerminal(int fd, bool instantPauses, bool crlf = false);

}  // namespace wendlo
