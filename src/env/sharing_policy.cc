/*
 * Asks DOS whether SHARE is there and turns the answer into the open mode and locking for the
 * run's record files, telling the operator on the console. The two entry points part only when
 * SHARE is missing: one pauses and goes on, the other ends the run.
 */
#include "env/sharing_policy.h"

#include "platform/console.h"
#include "platform/stop.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr int kShareWarningPause = 2000;

FileSharing ShareDetected(Console& console) {
  StatusLine(console, "Share Detected!");
  return FileSharing{kOpenReadWriteDenyNone, true};
}

void ShareNotDetected(Console& console) {
  AlertBullet(console);
  SetColor(console, kLightGrey);
  TwoBells(console);
  WriteText(console, "Share Not Detected!");
  EndLine(console);
}

}  // namespace

// 0x00 and 0x01 both count as missing.
bool ShareInstalled(Dos& dos) { return dos.ShareCheck() == 0xFF; }

FileSharing ShareOptional(Console& console, Dos& dos) {
  if (ShareInstalled(dos)) return ShareDetected(console);
  ShareNotDetected(console);
  AlertLine(console, "Continuing without Share Support");
  Pause(console, kShareWarningPause);
  // The defaults: mode 0x02 and no record locks.
  return FileSharing{};
}

FileSharing ShareRequired(Console& console, Dos& dos) {
  if (ShareInstalled(dos)) return ShareDetected(console);
  ShareNotDetected(console);
  AlertLine(console, "Share MUST be loaded for this program to operate");
  EndLine(console);
#if defined(WENDLO_SMALL_MEMORY)
  StopOrderly(1);
#else
  StopAlerted("Share Not Detected!: Share MUST be loaded for this program to operate");
#endif
}

}  // namespace wendlo
