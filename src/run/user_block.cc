#include "run/user_block.h"

#include <cstring>
#include <string_view>

namespace wendlo {
namespace {

constexpr int kRows = 4;  // user name, real name, age, status
constexpr int kTrail[kRows] = {27, 34, 5, 14};
constexpr uint8_t kLabel = kWhite, kItem = kLightCyan, kAlreadyHas = kLightRed;

// A block row: its label, then its item in `colour`.
void Label(Console& con, std::string_view label, uint8_t colour) {
  SetColor(con, kLabel);
  WriteText(con, label);
  SetColor(con, colour);
}

// The trailing blanks, in the item's colour, and the end of the row; then the blank row.
void RowEnd(Console& con, int row) {
  WriteBlanks(con, kTrail[row]);
  EndLine(con);
  if (row + 1 < kRows) EndLine(con);
}

void ShowBlock(Console& con, char grantFlag, std::string_view userName, std::string_view realName,
               uint32_t recordNumber, int16_t age, bool alreadyHad) {
  Label(con, "User Name: ", kItem);
  WriteText(con, userName);
  WriteText(con, " #");
  WriteNumber(con, recordNumber);
  RowEnd(con, 0);
  Label(con, "Real Name: ", kItem);
  WriteText(con, realName);
  RowEnd(con, 1);
  Label(con, "Age: ", kItem);
  WriteNumber(con, age);
  RowEnd(con, 2);
  Label(con, "Status: ", alreadyHad ? kAlreadyHas : kItem);
  WriteText(con, alreadyHad ? "Already has '" : "Given '");
  WriteChar(con, static_cast<uint8_t>(grantFlag));
  WriteText(con, "' AR Flag");
  RowEnd(con, 3);
}

// The columns a number takes: its digits, and a minus sign. In 32 bits: a number of the
// block is a record number or an age.
int NumberLength(uint32_t magnitude, bool negative) {
  int length = negative ? 2 : 1;
  for (; magnitude >= 10; magnitude /= 10) ++length;
  return length;
}

// Putting a block off. Row r of a block covers columns 1 to its length; a later block's
// shorter row leaves the tail of the earlier one standing. So the block put off is kept
// whole, and of each row what the blocks put off before it left beyond its end: their
// tails, kept as cells. Only a block whose rows fit within the 80 columns is put off.
// The tails are nearly always trailing blanks; only a user name far longer than the
// next one leaves some of its text.
constexpr int kLongestRealName = kScreenColumns - 1 - 11 - 34;
// Every row is at least as long as its shortest form (a user-name row 41 columns, a
// real-name row 45, an age row 11, a status row 39), so a tail starts beyond the column
// given here, and 40 cells hold the longest.
constexpr int kFirstTail[4] = {40, 40, 11, 39};
constexpr int kTailCells = kScreenColumns - 40;

struct DeferredBlock {
  uint8_t userName[1 + kUserNameCapacity];  // as in the record: a length, then the bytes
  uint8_t realName[1 + kLongestRealName];
  uint32_t recordNumber;
  int16_t age;
  bool alreadyHad;
  char grantFlag;
  uint8_t length[kRows];
  uint8_t keptEnd[kRows];  // the tails kept stand from length + 1 to keptEnd
  struct Cell {
    uint8_t character, attribute;
  } kept[kRows][kTailCells];  // column kFirstTail[row] + 1 + i at [row][i]
} deferred;

std::string_view Name(const uint8_t* pascal) {
  return std::string_view(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

uint8_t ItemColour(int row, bool alreadyHad) {
  return row == 3 && alreadyHad ? kAlreadyHas : kItem;
}

// The character of the deferred block's user-name row at `column`, within its text:
// "User Name: ", the name, " #", the record number.
uint8_t UserRowCharacter(int column) {
  const DeferredBlock& d = deferred;
  int at = column - 12;  // from the name's first byte
  if (at < d.userName[0]) return d.userName[1 + at];
  at -= d.userName[0];
  if (at < 2) return static_cast<uint8_t>(" #"[at]);
  at -= 2;
  char digits[10];
  int count = 0;
  for (uint32_t n = d.recordNumber; count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  return static_cast<uint8_t>(digits[count - 1 - at]);
}

// Keeps the deferred block's row `row` from column `from` + 1 to its end.
[[gnu::noinline]] void KeepTail(const Console& con, int row, int from) {
  DeferredBlock& d = deferred;
  const uint8_t attr =
      static_cast<uint8_t>((con.background & 0x07) << 4 | ItemColour(row, d.alreadyHad));
  const int textEnd = d.length[row] - kTrail[row];
  for (int column = from + 1; column <= d.length[row]; ++column) {
    // Only a user-name row has text so far right.
    d.kept[row][column - 1 - kFirstTail[row]] = {
        column <= textEnd ? UserRowCharacter(column) : uint8_t{' '}, attr};
  }
}

void PaintDeferred(Console& con) {
  const DeferredBlock& d = deferred;
  for (int row = 0; row < kRows; ++row) {
    uint8_t* cells =
        &con.video[static_cast<size_t>((kUserBlockRow - 1 + 2 * row) * kScreenColumns * 2)];
    for (int column = d.length[row] + 1; column <= d.keptEnd[row]; ++column) {
      const DeferredBlock::Cell cell = d.kept[row][column - 1 - kFirstTail[row]];
      cells[(column - 1) * 2] = cell.character;
      cells[(column - 1) * 2 + 1] = cell.attribute;
    }
  }
  GotoXY(con, 1, kUserBlockRow);
  ShowBlock(con, d.grantFlag, Name(d.userName), Name(d.realName), d.recordNumber, d.age,
            d.alreadyHad);
}

}  // namespace

void ShowUserBlock(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber,
                   int16_t age, bool alreadyHad) {
  ShowBlock(con, grantFlag, UserName(record), RealName(record), recordNumber, age, alreadyHad);
}

void UserBlock(Console& con, char grantFlag, const UserRecord& record, uint32_t recordNumber,
               int16_t age, bool alreadyHad) {
  const std::string_view userName = UserName(record), realName = RealName(record);
  const int length[kRows] = {
      11 + static_cast<int>(userName.size()) + 2 + NumberLength(recordNumber, false) + kTrail[0],
      11 + static_cast<int>(realName.size()) + kTrail[1],
      5 + NumberLength(static_cast<uint32_t>(age < 0 ? -age : age), age < 0) + kTrail[2],
      8 + (alreadyHad ? 13 : 7) + 1 + 9 + kTrail[3]};
  if (length[0] >= kScreenColumns || length[1] >= kScreenColumns || WouldShow(con)) {
    SettleDeferred(con);
    ShowBlock(con, grantFlag, userName, realName, recordNumber, age, alreadyHad);
    return;
  }
  DeferredBlock& d = deferred;
  if (con.deferredPaint == PaintDeferred) {
    for (int row = 0; row < kRows; ++row) {
      if (length[row] < d.length[row]) KeepTail(con, row, length[row]);
      if (d.length[row] > d.keptEnd[row]) d.keptEnd[row] = d.length[row];
    }
  } else {
    SettleDeferred(con);
    for (uint8_t& end : d.keptEnd) end = 0;
  }
  std::memcpy(d.userName, record.data() + kUserNameOffset, sizeof d.userName);
  d.userName[0] = static_cast<uint8_t>(userName.size());
  std::memcpy(d.realName, record.data() + kRealNameOffset, sizeof d.realName);
  d.recordNumber = recordNumber;
  d.age = age;
  d.alreadyHad = alreadyHad;
  d.grantFlag = grantFlag;
  for (int row = 0; row < kRows; ++row) d.length[row] = static_cast<uint8_t>(length[row]);
  // The cursor under the block, in the status item's colour, as painting it leaves them.
  DeferPainting(con, PaintDeferred, 1, kUserBlockRow + 7, ItemColour(3, alreadyHad));
}

}  // namespace wendlo
