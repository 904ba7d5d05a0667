/*
 * Asks DOS whether DESQview or OS/2 is there and prints a status line for each one found.
 * InitMultitaskerFlags has to fill the probes before the two Show functions read them. DESQview's
 * version is kept in the probes, while OS/2's is asked of DOS again when its line is shown.
 */
#include "env/multitasker.h"

#include "platform/dos.h"
#include "platform/number_text.h"
#include "toolkit/status_line.h"

namespace wendlo {

bool DetectDesqview(Dos& dos, MultitaskerProbes& probes) {
  const DesqviewAnswer answer = dos.DesqviewCheck();
  // An AL of 0xFF means absent; BX is then ignored and the version set to 0.
  probes.flags.DesqviewPresent = answer.al != 0xFF;
  probes.DesqviewVersion = probes.flags.DesqviewPresent ? answer.bx : 0;
  return probes.flags.DesqviewPresent;
}

uint16_t QueryOs2Version(Dos& dos) {
  const DosVersion v = dos.Version();
  // DOS 20.30 gives 2 * 256 + 30 = 542: 2 in the high byte, 30 in the low.
  return static_cast<uint16_t>((v.major / 10) * 256 + v.minor);
}

void InitMultitaskerFlags(Dos& dos, MultitaskerProbes& probes) {
  DetectDesqview(dos, probes);
  // DOS 7.99 gives 99 and is plain DOS; 10.0 gives 256 and counts as OS/2.
  probes.flags.Os2Present = QueryOs2Version(dos) >= 256;
}

std::string VersionText(uint8_t major, uint8_t minor) {
  // major + minor / 100 is a whole number of hundredths: no rounding is ever needed.
  const unsigned hundredths = major * 100u + minor;
  std::string text = NumberText(hundredths / 100);
  text += '.';
  text += static_cast<char>('0' + hundredths % 100 / 10);
  text += static_cast<char>('0' + hundredths % 10);
  return text;  // "0.00" at the least: four characters
}

void ShowDesqviewLine(Console& console, const MultitaskerProbes& probes) {
  if (!probes.flags.DesqviewPresent) return;
  const auto major = static_cast<uint8_t>(probes.DesqviewVersion >> 8);
  const auto minor = static_cast<uint8_t>(probes.DesqviewVersion & 0xFF);
  StatusLine(console, "DesqView " + VersionText(major, minor) + " Detected");
}

void ShowOs2Line(Console& console, Dos& dos, const MultitaskerProbes& probes) {
  if (!probes.flags.Os2Present) return;
  const uint16_t version = QueryOs2Version(dos);
  StatusLine(console, "OS/2 " + VersionText(static_cast<uint8_t>(version >> 8),
                                            static_cast<uint8_t>(version & 0xFF)) + " Detected");
}

}  // namespace wendlo
