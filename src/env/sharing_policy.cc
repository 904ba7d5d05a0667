#include "env/sharing_policy.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/halt.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

void ShareDetected(Console& console, uint8_t& FileOpenMode) {
  StatusLine(console, "Share Detected!");
  FileOpenMode = kOpenReadWriteDenyNone;
}

void ShareNotDetected(Console& console) {
  AlertBullet(console);
  SetColor(console, 7);
  TwoBells(console);
  WriteText(console, "Share Not Detected!");
  EndLine(console);
}

}  // namespace

bool ShareInstalled(Dos& dos) { return dos.ShareCheck() == 0xFF; }

void ShareOptional(Console& console, Dos& dos, uint8_t& FileOpenMode) {
  if (ShareInstalled(dos)) {
    ShareDetected(console, FileOpenMode);
    return;
  }
  ShareNotDetected(console);
  AlertLine(console, "Continuing without Share Support");
  Pause(console, 2000);
}

void ShareRequired(Console& console, Dos& dos, uint8_t& FileOpenMode) {
  if (ShareInstalled(dos)) {
    ShareDetected(console, FileOpenMode);
    return;
  }
  ShareNotDetected(console);
  AlertLine(console, "Share MUST be loaded for this program to operate");
  EndLine(console);
  throw OrderlyStop{1};
}

}  // namespace wendlo
