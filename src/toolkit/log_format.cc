#include "toolkit/log_format.h"

#include "platform/number_text.h"

namespace wendlo {
namespace {

// The texts as views of known length: on the DOS host a plain literal's length is
// counted at every use.
using namespace std::string_view_literals;

void AppendNumber(LogText& text, long long number) {
  DigitRoom room;
  text += DecimalDigits(number, room);
}

void AppendTwo(LogText& text, uint16_t number) {
  if (number < 10) text += '0';
  AppendNumber(text, number);
}

}  // namespace

void AppendRunText(std::string& text, std::string_view tag, std::string_view version, std::string_view what) {
  text += tag;
  text += kLogVersionPart;
  text += version;
  text += " - "sv;
  text += what;
}

namespace {

// "<name> #<record>".
void AppendNameAndRecord(LogText& text, std::string_view loggedName, uint32_t record) {
  text += loggedName;
  text += " #"sv;
  AppendNumber(text, record);
}

// "<verb>'<flag>' AR Flag", the verb's quote included.
void AppendFlagEnd(LogText& text, std::string_view verb, char flag) {
  text += verb;
  text += flag;
  text += "' AR Flag"sv;
}

}  // namespace

void AppendGrantText(LogText& text, std::string_view loggedName, uint32_t record, int age, char flag) {
  AppendNameAndRecord(text, loggedName, record);
  text += " - Age: "sv;
  AppendNumber(text, age);
  AppendFlagEnd(text, kGivenText, flag);
}

void AppendTakenBackText(LogText& text, std::string_view loggedName, uint32_t record, char flag) {
  AppendNameAndRecord(text, loggedName, record);
  AppendFlagEnd(text, kTakenBackText, flag);
}

std::string UndoStartNote(std::string_view runName) {
  // kUndoOfWhat without its "Started! ", which OpenLog writes.
  std::string note(kUndoOfWhat.substr(kStartedWhat.size() + 1));
  note += runName;
  note += ')';
  return note;
}

void AppendLogStamp(LogText& text, const DosDateTime& at) {
  const uint16_t fields[] = {at.date.month, at.date.day, at.date.year, at.time.hour, at.time.minute, at.time.second};
  static constexpr std::string_view kAfter[] = {"/", "/", " - ", ":", ":", " - "};
  for (int i = 0; i < 6; ++i) {
    if (i == 2) {
      AppendNumber(text, fields[i]);  // the year, as it is
    } else {
      AppendTwo(text, fields[i]);
    }
    text += kAfter[i];
  }
}

}  // namespace wendlo
