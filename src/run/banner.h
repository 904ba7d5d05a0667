// The program's title line and the banner it heads, shown at the start and repainted
// by the pass.
#pragma once

namespace wendlo {

struct Console;

// The banner: the title line, the rule, an empty line, then a pause of 500 ms.
void ShowBanner(Console& console);
// The title line and, under it, the rule of 79 in light magenta, the cursor left at its
// end; the banner and the pass's repaint both start with them.
void WriteTitleLine(Console& console);

}  // namespace wendlo
