#include "toolkit/log_format.h"

#include <algorithm>

#include "platform/number_text.h"
#include "platform/speed.h"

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

// What goes before a record number, and after a flag's letter.
constexpr std::string_view kNumberMark = " #"sv, kFlagEnd = "' AR Flag"sv;

// "<name> #<record>".
void AppendNameAndRecord(LogText& text, std::string_view loggedName, uint32_t record) {
  text += loggedName;
  text += kNumberMark;
  AppendNumber(text, record);
}

// "<verb>'<flag>' AR Flag", the verb's quote included.
void AppendFlagEnd(LogText& text, std::string_view verb, char flag) {
  text += verb;
  text += flag;
  text += kFlagEnd;
}

}  // namespace

namespace {

// (Inline into the grant's line, whose every name it copies.)
SPEED_INLINE void CopyLoggedInline(char* out, const char* text, size_t n) {
  size_t i = 0;
  // Four bytes at a time while none is a control byte. A byte below 20h sets its top bit
  // in (w - 20202020h) & ~w, and 7Fh does in the same test of w ^ 7F7F7F7Fh against 1;
  // a word with no such byte sets none (a borrow starts only at one).
  for (; i + 4 <= n; i += 4) {
    // (The builtin: a freestanding build's memcpy is a call even for four bytes.)
    uint32_t w;
    CopyFew(&w, text + i, 4);
    const uint32_t del = w ^ 0x7F7F7F7Fu;
    if ((((w - 0x20202020u) & ~w) | ((del - 0x01010101u) & ~del)) & 0x80808080u) break;
    CopyFew(out + i, &w, 4);
  }
  for (; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    out[i] = byte < 32 || byte == 127 ? kControlSubstitute : text[i];
  }
}

}  // namespace

void CopyLogged(char* out, const char* text, size_t n) { CopyLoggedInline(out, text, n); }

namespace {

// (Inline and the builtin: the program's own texts are copied as the moves of their
// known lengths, where a freestanding build's memcpy is a call.)
SPEED_INLINE char* Put(char* out, std::string_view text) {
  CopyFew(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// The pass's line for every grant: its room asked for once and its pieces put there,
// but where the line's room would cut it short.
void AppendGrantText(LogText& text, std::string_view name, uint32_t record, int age, char flag) {
  static constexpr std::string_view kAge = " - Age: "sv;
  // The numbers' digits go straight into the line, their counts known first; but an age
  // below 0 (a birth date ahead of the date) with its sign.
  DigitRoom ageRoom;
  const std::string_view signedYears = age < 0 ? DecimalDigits(age, ageRoom) : std::string_view();
  const int recordDigits = DecimalLength(record);
  const int ageDigits = age < 0 ? static_cast<int>(signedYears.size()) : DecimalLength(static_cast<uint32_t>(age));
  const size_t named = std::min(name.size(), kLongestLogText);
  const size_t whole = named + kNumberMark.size() + static_cast<size_t>(recordDigits) + kAge.size() +
                       static_cast<size_t>(ageDigits) + kGivenText.size() + 1 + kFlagEnd.size();
  size_t n = whole;
  char* out = text.Extend(n);
  if (n == whole) {
    CopyLoggedInline(out, name.data(), named);
    out = Put(PutDigits(Put(out + named, kNumberMark), record, recordDigits), kAge);
    out = age < 0 ? Put(out, signedYears) : PutDigits(out, static_cast<uint32_t>(age), ageDigits);
    out = Put(out, kGivenText);
    *out++ = flag;
    Put(out, kFlagEnd);
    return;
  }
  text.CutTo(text.Size() - n);
  n = named;
  out = text.Extend(n);
  CopyLogged(out, name.data(), n);
  AppendNameAndRecord(text, {}, record);
  text += kAge;
  AppendNumber(text, age);
  AppendFlagEnd(text, kGivenText, flag);
}

void AppendTakenBackText(LogText& text, std::string_view loggedName, uint32_t record, char flag) {
  AppendNameAndRecord(text, loggedName, record);
  AppendFlagEnd(text, kTakenBackText, flag);
}

void AppendLeftText(LogText& text, std::string_view loggedName, uint32_t record, char flag, std::string_view why) {
  AppendNameAndRecord(text, loggedName, record);
  AppendFlagEnd(text, kLeftText, flag);
  text += why;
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
