#include "toolkit/credit_screen.h"

#include "platform/console.h"
#include "toolkit/crunched_image.h"

namespace wendlo {

void ShowCreditScreen(Console& console) {
  SetColor(console, 7);
  SetBackground(console, 0);
  ClearScreen(console);
  DecodeCrunchedImage(CreditImage, console.video, CreditImageLength);
  VideoWritten(console);
  GotoXY(console, 1, 23);
  Pause(console, 1000);
}

}  // namespace wendlo
