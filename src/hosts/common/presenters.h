// The two presenters of the hosts that write to a byte stream (POSIX, Windows), writing
// to `fd`: a smart terminal gets the difference between what it shows and the console,
// as cursor moves, colour changes and UTF-8 glyphs; anything else gets plain screens.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/terminal.h"

namespace wendlo {

// Whether the screen is shown in its colours: not when NO_COLOR is set to anything but
// nothing (no-color.org), a host's convention for an operator whose terminal's colours
// do not go with the DOS console's, drawn for a dark background.
inline bool ColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || noColour[0] == '\0';
}

// `colour` false: the same cells at the same places without a colour sequence, in the
// terminal's own colours.
std::unique_ptr<Terminal> MakeSmartTerminal(int fd, bool instantPauses, bool colour = true);
// `crlf`: lines end with CR LF, as text files do on Windows.
std::unique_ptr<Terminal> MakePlainTerminal(int fd, bool instantPauses, bool crlf = false);

}  // namespace wendlo
