#include "toolkit/log_format.h"

#include "platform/number_text.h"

namespace wendlo {
namespace {

void AppendTwo(std::string& text, uint16_t number) {
  if (number < 10) text += '0';
  AppendNumber(text, number);
}

}  // namespace

void AppendRunText(std::string& text, std::string_view tag, std::string_view version, std::string_view what) {
  text += tag;
  text += kLogVersionPart;
  text += version;
  text += " - ";
  text += what;
}

void AppendGrantText(std::string& text, std::string_view loggedName, uint32_t record, int age, char flag) {
  using namespace std::string_view_literals;
  text += loggedName;
  text += " #"sv;
  AppendNumber(text, record);
  text += " - Age: "sv;
  AppendNumber(text, age);
  text += " * Given '"sv;
  text += flag;
  text += "' AR Flag"sv;
}

void AppendTakenBackText(std::string& text, std::string_view loggedName, uint32_t record, char flag) {
  using namespace std::string_view_literals;
  text += loggedName;
  text += " #"sv;
  AppendNumber(text, record);
  text += " * Taken back '"sv;
  text += flag;
  text += "' AR Flag"sv;
}

std::string UndoStartNote(std::string_view runName) {
  // kUndoOfWhat without its "Started! ", which OpenLog writes.
  std::string note(kUndoOfWhat.substr(kStartedWhat.size() + 1));
  note += runName;
  note += ')';
  return note;
}

void AppendLogStamp(std::string& text, const DosDateTime& at) {
  AppendTwo(text, at.date.month);
  text += '/';
  AppendTwo(text, at.date.day);
  text += '/';
  AppendNumber(text, at.date.year);
  text += " - ";
  AppendTwo(text, at.time.hour);
  text += ':';
  AppendTwo(text, at.time.minute);
  text += ':';
  AppendTwo(text, at.time.second);
  text += " - ";
}

}  // namespace wendlo
