// Whether the program runs under DESQview or in the DOS box of OS/2, found once at start.
#pragma once

#include <cstdint>
#include <string>

namespace wendlo {

class Dos;
struct Console;

struct MultitaskerFlags {
  bool DesqviewPresent = false;
  bool Os2Present = false;
  bool any() const { return DesqviewPresent || Os2Present; }
};

// What the probes found: the flags, each fact once, and DESQview's version.
struct MultitaskerProbes {
  MultitaskerFlags flags;
  uint16_t DesqviewVersion = 0;  // major in the high byte, minor in the low; 0 when absent
};

bool DetectDesqview(Dos& dos, MultitaskerProbes& probes);
// (DOS major div 10) x 256 + DOS minor; asked anew at every call.
uint16_t QueryOs2Version(Dos& dos);
void InitMultitaskerFlags(Dos& dos, MultitaskerProbes& probes);
void ShowDesqviewLine(Console& console, const MultitaskerProbes& probes);
void ShowOs2Line(Console& console, Dos& dos, const MultitaskerProbes& probes);

// major + minor / 100 with two decimals, at least four characters wide: 2 and 52 give
// "2.52", 2 and 150 give "3.50".
std::string VersionText(uint8_t major, uint8_t minor);

}  // namespace wendlo
