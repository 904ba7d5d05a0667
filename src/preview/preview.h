// wendlo-preview: who a run would give the flag to, and who already has it, read from the
// user file without writing, creating or locking anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board/identity.h"
#include "platform/dos.h"

namespace wendlo {

struct PreviewOptions {
  // The arguments that are no option of the preview's, joined by single blanks as the
  // run joins its own: the flag and the age are its words, as the run takes them.
  std::string tail;
  bool csv = false;
  std::string file = std::string(kUserFileName);
  bool onGiven = false;
  DosDate on;  // the day the ages are worked out for; today when not given
};

// Reads the command line; false with `error` set when it is not one.
bool ParsePreviewOptions(const std::vector<std::string_view>& args, PreviewOptions& options,
                         std::string& error);
// True for a date of the calendar (a day 1 to the month's last, a month 1 to 12).
bool IsCalendarDate(const DosDate& date);

// The preview: the lines to `out`, a failure's one line to `err`. Returns the exit code:
// 0, 1 for a bad command line or a user file that cannot be opened, 100 after listing
// every whole record when the file ends inside a record, or the DOS error of a failed read.
int RunPreview(Dos& dos, const PreviewOptions& options, std::FILE* out, std::FILE* err);

}  // namespace wendlo
