#include "toolkit/credit_screen.h"

#include "platform/console.h"
#include "toolkit/crunched_image.h"

namespace wendlo {
namespace {

constexpr int kCursorRowAfterPanel = 23;

}  // namespace

void ShowCreditScreen(Console& console) {
  SetColor(console, kLightGrey);
  SetBackground(console, kBlack);
  ClearScreen(console);
  DecodeCrunchedImage(CreditImage, console.video, CreditImageLength);
  ConsoleChanged(console);
  GotoXY(console, 1, kCursorRowAfterPanel);
  Pause(console, 1000);
}

}  // namespace wendlo
