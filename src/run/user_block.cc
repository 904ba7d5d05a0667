#include "run/user_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/number_text.h"
#include "platform/record_file.h"

namespace wendlo {
namespace {

// The rows' texts. Their lengths give the rows' lengths and the columns of the user-name
// row's text. Each is a view of known length (on the DOS host a plain literal's length is
// counted at every use), made where it is used: a view kept as an object is read from
// memory, and an array of the text is not merged with the program's other literals.
using namespace std::string_view_literals;
constexpr std::string_view UserLabel() { return "User Name: "sv; }
constexpr std::string_view NumberSign() { return " #"sv; }
constexpr std::string_view RealLabel() { return "Real Name: "sv; }
constexpr std::string_view AgeLabel() { return "Age: "sv; }
constexpr std::string_view StatusLabel() { return "Status: "sv; }
constexpr std::string_view AlreadyHasText() { return "Already has '"sv; }
constexpr std::string_view GivenText() { return "Given '"sv; }
constexpr std::string_view FlagEnd() { return "' AR Flag"sv; }
constexpr int Length(std::string_view text) { return static_cast<int>(text.size()); }

constexpr int kRows = 4;  // user name, real name, age, status
constexpr int kTrail[kRows] = {27, 34, 5, 14};
constexpr uint8_t kLabel = kWhite, kItem = kLightCyan, kAlreadyHas = kLightRed;

// The trailing blanks are in the item's colour; each row but the last is followed by a
// blank row.
void EndRow(Console& con, int row) {
  EndLine(con);
  if (row + 1 < kRows) EndLine(con);
}

// From the cursor, at the block's first row; without `userRow`, at its second.
void ShowBlock(Console& con, char grantFlag, std::string_view userName, std::string_view realName,
               uint32_t recordNumber, int16_t age, bool alreadyHad, bool userRow = true) {
  DigitRoom number, years;
  if (userRow) {
    WriteColoured(con, {{UserLabel(), kLabel}, {userName, kItem}, {NumberSign(), kItem},
                        {DecimalDigits(recordNumber, number), kItem}}, kTrail[0]);
    EndRow(con, 0);
  }
  WriteColoured(con, {{RealLabel(), kLabel}, {realName, kItem}}, kTrail[1]);
  EndRow(con, 1);
  WriteColoured(con, {{AgeLabel(), kLabel}, {DecimalDigits(age, years), kItem}}, kTrail[2]);
  EndRow(con, 2);
  const uint8_t status = alreadyHad ? kAlreadyHas : kItem;
  WriteColoured(con, {{StatusLabel(), kLabel}, {alreadyHad ? AlreadyHasText() : GivenText(), status},
                      {std::string_view(&grantFlag, 1), status}, {FlagEnd(), status}}, kTrail[3]);
  EndRow(con, 3);
}

int AgeDigits(int16_t age) {
  if (age >= 10 && age < 100) return 2;  // nearly every age of a block
  return DecimalLength(static_cast<uint32_t>(age < 0 ? -age : age)) + (age < 0 ? 1 : 0);
}

// The lengths of a block's four rows, trailing blanks included; a name row of 80 or more
// does not fit on the screen's row and wraps. `recordDigits` are the record number's
// (RecordDigits).
int UserRowLength(const UserRecord& record, int recordDigits) {
  return Length(UserLabel()) + static_cast<int>(UserName(record).size()) + Length(NumberSign()) + recordDigits +
         kTrail[0];
}
int RealRow(size_t realName) { return Length(RealLabel()) + static_cast<int>(realName) + kTrail[1]; }
int RealRowLength(const UserRecord& record) { return RealRow(RealName(record).size()); }
int AgeRow(int16_t age) { return Length(AgeLabel()) + AgeDigits(age) + kTrail[2]; }
int StatusRow(bool alreadyHad) {
  return Length(StatusLabel()) + (alreadyHad ? Length(AlreadyHasText()) : Length(GivenText())) + 1 +
         Length(FlagEnd()) + kTrail[3];
}

// Putting a block off. Row r of a block covers columns 1 to its length; a later block's
// shorter row leaves the tail of the earlier one standing. So the block put off is kept
// whole, and of each row the tail that the blocks put off before it left beyond its end,
// up to the longest of them (`kept`). Only a block whose rows fit within the 80 columns
// is put off. A block whose user-name row alone wraps, painted meanwhile, covers the
// whole of that row: the block put off then stays so without it.
//
// Those tails are trailing blanks in the row's item colour: a real-name row that fits
// is at most 79 columns, its text ends by column 45 and every one is at least 45 long;
// an age row's digits end within its shortest; only an "Already has" status row (45)
// reaches past a "Given" one (39), in its colour. A user-name row alone can leave text
// standing (a name far longer than the next one's): those cells are kept, up to
// `textEnd`; beyond it the user-name tail is blanks too.
constexpr int kLongestRealName = kScreenColumns - 1 - Length(RealLabel()) - kTrail[1];
constexpr int kShortestUserRow = Length(UserLabel()) + Length(NumberSign()) + 1 + kTrail[0];  // no name, one digit
constexpr uint8_t kTailColour[kRows] = {kItem, kItem, kItem, kAlreadyHas};

struct DeferredBlock {
  // The record in the pass's memory, until the pass reads over it (KeepDeferredBlock);
  // then the names are kept here.
  const UserRecord* source;
  uint8_t userName[1 + kUserNameCapacity];  // as in the record: a length, then the bytes
  uint8_t realName[1 + kLongestRealName];
  uint32_t recordNumber;
  int16_t age;
  bool alreadyHad;
  char grantFlag;
  // The block's user-name row length (its other rows follow from it); 0 once a block
  // that wraps there was painted over it (see UserBlock).
  uint8_t userRow;
  // Row r's longest over the blocks put off since the last paint, this one's included:
  // the tails kept stand from this block's row's length + 1 to there. Every one is under
  // 80.
  uint8_t kept[kRows];
  uint8_t textEnd;         // of the user-name tail: text kept up to here
  uint8_t text[kScreenColumns - kShortestUserRow];  // column kShortestUserRow + 1 + i at [i]
} deferred;

std::string_view Name(const uint8_t* pascal) {
  return std::string_view(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

std::string_view DeferredUserName() {
  const DeferredBlock& d = deferred;
  return d.source != nullptr ? UserName(*d.source) : Name(d.userName);
}

std::string_view DeferredRealName() {
  const DeferredBlock& d = deferred;
  return d.source != nullptr ? RealName(*d.source) : Name(d.realName);
}

uint8_t ItemColour(int row, bool alreadyHad) {
  return row == 3 && alreadyHad ? kAlreadyHas : kItem;
}

// The character of the deferred block's user-name row at `column`, within its text:
// the label, the name, the number sign, the record number.
uint8_t UserRowCharacter(int column) {
  const DeferredBlock& d = deferred;
  const std::string_view name = DeferredUserName();
  int at = column - 1 - Length(UserLabel());  // from the name's first byte
  if (at < static_cast<int>(name.size()))
    return static_cast<uint8_t>(name[static_cast<size_t>(at)]);
  at -= static_cast<int>(name.size());
  if (at < Length(NumberSign())) return static_cast<uint8_t>(NumberSign()[static_cast<size_t>(at)]);
  at -= Length(NumberSign());
  char digits[10];
  int count = 0;
  for (uint32_t n = d.recordNumber; count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  return static_cast<uint8_t>(digits[count - 1 - at]);
}

// Keeps the text of the deferred block's user-name row beyond column `from`; what lies
// beyond its text is blanks, so text kept from earlier blocks there goes.
[[gnu::noinline]] void KeepUserRowText(int from) {
  DeferredBlock& d = deferred;
  const int length = d.userRow;
  const int textEnd = length - kTrail[0];
  for (int column = from + 1; column <= textEnd; ++column) {
    d.text[column - 1 - kShortestUserRow] = UserRowCharacter(column);
  }
  if (d.textEnd > textEnd) {
    if (d.textEnd <= length) {
      d.textEnd = static_cast<uint8_t>(textEnd > from ? textEnd : from);
    } else {
      // Text of an earlier, longer name beyond this row's end stays; the blanks between.
      for (int column = textEnd > from ? textEnd + 1 : from + 1; column <= length; ++column) {
        d.text[column - 1 - kShortestUserRow] = ' ';
      }
    }
  } else if (textEnd > from && textEnd > d.textEnd) {
    d.textEnd = static_cast<uint8_t>(textEnd);
  }
}

void PaintDeferred(Console& con) {
  const DeferredBlock& d = deferred;
  const auto background = static_cast<uint8_t>((con.background & 0x07) << 4);
  const int lengths[kRows] = {d.userRow, RealRow(DeferredRealName().size()), AgeRow(d.age),
                              StatusRow(d.alreadyHad)};
  for (int row = 0; row < kRows; ++row) {
    uint8_t* cells =
        &con.video[static_cast<size_t>((kUserBlockRow - 1 + 2 * row) * kScreenColumns * 2)];
    for (int column = lengths[row] + 1; column <= d.kept[row]; ++column) {
      const bool text = row == 0 && column <= d.textEnd;
      cells[(column - 1) * 2] = text ? d.text[column - 1 - kShortestUserRow] : uint8_t{' '};
      cells[(column - 1) * 2 + 1] = background | kTailColour[row];
    }
  }
  GotoXY(con, 1, d.userRow != 0 ? kUserBlockRow : kUserBlockRow + 2);
  ShowBlock(con, d.grantFlag, DeferredUserName(), DeferredRealName(), d.recordNumber, d.age,
            d.alreadyHad, d.userRow != 0);
}

}  // namespace

void KeepDeferredBlock(const Console& con) {
  DeferredBlock& d = deferred;
  if (con.deferredPaint != PaintDeferred || d.source == nullptr) return;
  const UserRecord& record = *d.source;
  std::memcpy(d.userName, record.data() + kUserNameOffset, sizeof d.userName);
  d.userName[0] = static_cast<uint8_t>(UserName(record).size());
  std::memcpy(d.realName, record.data() + kRealNameOffset, sizeof d.realName);
  d.source = nullptr;
}

void ShowUserBlock(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber,
                   int16_t age, bool alreadyHad) {
  ShowBlock(con, grantFlag, UserName(record), RealName(record), recordNumber, age, alreadyHad);
}

namespace {

// The terminal is told of the block once it is whole: a frame never shows half of one.
// With `settle`, the block put off is painted first; without, it stays put off (whatever
// this one paints lies outside what that one still paints).
[[gnu::noinline]] void PaintNow(Console& con, char grantFlag, const UserRecord& record,
                                uint32_t recordNumber, int16_t age, bool alreadyHad,
                                bool settle = true) {
  if (settle) SettleDeferred(con);
  con.painting = true;
  ShowBlock(con, grantFlag, UserName(record), RealName(record), recordNumber, age, alreadyHad);
  con.painting = false;
  ConsoleChanged(con);
}

// The digits of a block's record number. The pass's numbers rise from block to block, so
// they are worked out again only past a power of ten (or below the last range).
struct DigitsRange {
  uint32_t from = 1, below = 0;  // the numbers with `digits` digits; none yet
  int digits = 0;
} digitsRange;

[[gnu::noinline]] int RecordDigitsAgain(uint32_t number) {
  DigitsRange& r = digitsRange;
  r.digits = DecimalLength(number);
  r.from = 1;
  for (int d = 1; d < r.digits; ++d) r.from *= 10;
  r.below = r.digits < 10 ? r.from * 10 : UINT32_MAX;
  return r.digits;
}

inline int RecordDigits(uint32_t number) {
  const DigitsRange& r = digitsRange;
  return number >= r.from && number < r.below ? r.digits : RecordDigitsAgain(number);
}

void KeepLonger(uint8_t& kept, int length) {
  if (length > kept) kept = static_cast<uint8_t>(length);
}

// Puts the block off (UserBlock and HadFlagBlock alike): each row's longest kept, the
// block in place of the one put off before, and the cursor under it in the status item's
// colour, as painting it leaves them. Out of line: inline in both it costs the DOS segment
// 64 bytes.
[[gnu::noinline]] void PutOff(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber, int16_t age,
                   bool alreadyHad, int userRow, int realRow) {
  DeferredBlock& d = deferred;
  KeepLonger(d.kept[0], userRow);
  KeepLonger(d.kept[1], realRow);
  KeepLonger(d.kept[2], AgeRow(age));
  KeepLonger(d.kept[3], StatusRow(alreadyHad));
  d.source = &record;
  d.recordNumber = recordNumber;
  d.age = age;
  d.alreadyHad = alreadyHad;
  d.grantFlag = grantFlag;
  d.userRow = static_cast<uint8_t>(userRow);
  DeferPainting(con, PaintDeferred, 1, kUserBlockRow + 7, ItemColour(3, alreadyHad));
}

}  // namespace

void UserBlock(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber,
               int16_t age, bool alreadyHad) {
  // A block whose name rows wrap is painted now, and so is every block a frame would show.
  const int userRow = UserRowLength(record, RecordDigits(recordNumber)), realRow = RealRowLength(record);
  DeferredBlock& d = deferred;
  if (userRow >= kScreenColumns || realRow >= kScreenColumns || WouldShow(con)) {
    if (userRow >= kScreenColumns && realRow < kScreenColumns &&
        con.deferredPaint == PaintDeferred && !WouldShow(con)) {
      // Only the user-name row wraps: it covers the whole of the first row of the block
      // put off, and the rows after it fall on the rows in between that block's others.
      // So the block put off stays so, without its first row.
      d.kept[0] = 0;
      d.textEnd = 0;
      d.userRow = 0;
      PaintNow(con, grantFlag, record, recordNumber, age, alreadyHad, false);
      return;
    }
    PaintNow(con, grantFlag, record, recordNumber, age, alreadyHad);
    return;
  }
  if (con.deferredPaint == PaintDeferred) {
    // The block put off so far leaves its user-name row's text beyond the new one's end.
    const int before = d.userRow;
    if (userRow < before && (d.textEnd > userRow || before - kTrail[0] > userRow)) {
      KeepUserRowText(userRow);
    }
  } else {
    SettleDeferred(con);
    std::memset(d.kept, 0, sizeof d.kept);
    d.textEnd = 0;
  }
  PutOff(con, grantFlag, record, recordNumber, age, alreadyHad, userRow, realRow);
}

namespace {
bool frameAtRead = true;  // a frame would show at the pass's latest read
}  // namespace

void LookForFrame(const Console& con) { frameAtRead = WouldShow(con); }

void HadFlagBlock(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber,
                  int16_t age) {
  // The common case alone: a block put off already, this one fitting, no frame due at the
  // read, no text of the one before showing beyond this one's user-name row, an age of two
  // digits.
  DeferredBlock& d = deferred;
  const int userRow = UserRowLength(record, RecordDigits(recordNumber));
  const int realName = record[kRealNameOffset];
  if (userRow >= kScreenColumns || realName > kLongestRealName ||
      con.deferredPaint != PaintDeferred || userRow < d.textEnd ||
      userRow + kTrail[0] < d.userRow || static_cast<uint16_t>(age - 10) >= 90 || frameAtRead) {
    UserBlock(con, grantFlag, record, recordNumber, age, true);
    return;
  }
  PutOff(con, grantFlag, record, recordNumber, age, true, userRow, RealRow(static_cast<size_t>(realName)));
}

}  // namespace wendlo
