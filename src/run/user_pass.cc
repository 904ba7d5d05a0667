#include "run/user_pass.h"

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"
#include "run/run_sequence.h"
#include "toolkit/activity_log.h"
#include "toolkit/progress_gauge.h"

namespace wendlo {
namespace {

constexpr uint8_t kGaugeRow = 20;

void Repaint(RunState& run) {
  Console& con = run.console;
  ClearScreen(con);
  EndLine(con);
  WriteTitleLine(run);
  SetColor(con, 7);
  EndLine(con);
  EndLine(con);
  SetColor(con, 15);
  WriteText(con, "AR Flag  : ");
  SetColor(con, 12);
  WriteChar(con, static_cast<uint8_t>(run.GrantFlag));
  EndLine(con);
  SetColor(con, 15);
  WriteText(con, "Age Req'd: ");
  SetColor(con, 12);
  WriteNumber(con, run.MinimumAge);
  EndLine(con);
  SetColor(con, 7);
  EndLine(con);
}

// A block row: its label in white, then its item in `colour`.
void Label(Console& con, std::string_view label, uint8_t colour) {
  SetColor(con, 15);
  WriteText(con, label);
  SetColor(con, colour);
}

// The trailing blanks, in the item's colour, and the end of the row.
void RowEnd(Console& con, int trailingBlanks) {
  WriteBlanks(con, trailingBlanks);
  EndLine(con);
}

// Waits for a record another program holds, with the screen up to date meanwhile.
void LockUserRecord(RunState& run, uint32_t record) {
  if (TryLockRecord(run.dos, run.userFile, record, "UserFilePass.Lock")) return;
  ShowNow(run.console);
  LockRecord(run.dos, run.userFile, record, "UserFilePass.Lock");
}

}  // namespace

void ShowUserBlock(RunState& run, const UserRecord& record, uint32_t recordNumber, int16_t age,
                   bool alreadyHad) {
  Console& con = run.console;
  Label(con, "User Name: ", 11);
  WriteText(con, UserName(record));
  WriteText(con, " #");
  WriteNumber(con, recordNumber);
  RowEnd(con, 27);
  EndLine(con);
  Label(con, "Real Name: ", 11);
  WriteText(con, RealName(record));
  RowEnd(con, 34);
  EndLine(con);
  Label(con, "Age: ", 11);
  WriteNumber(con, age);
  RowEnd(con, 5);
  EndLine(con);
  Label(con, "Status: ", alreadyHad ? 12 : 11);
  WriteText(con, alreadyHad ? "Already has '" : "Given '");
  WriteChar(con, static_cast<uint8_t>(run.GrantFlag));
  WriteText(con, "' AR Flag");
  RowEnd(con, 14);
}

void UserFilePass(RunState& run) {
  Console& con = run.console;
  Dos& dos = run.dos;
  RecordFile& file = run.userFile;
  Pause(con, 500);
  LogLine(dos, run.logFile, std::string("AR Flag  : ") + run.GrantFlag);
  LogLine(dos, run.logFile, "Age Req'd: " + std::to_string(run.MinimumAge));
  Repaint(run);
  Pause(con, 500);
  OpenRecordFile(dos, file, run.FileOpenMode, "UserFilePass.Open");
  UserRecord record;
  ReadRecord(dos, file, record.data(), "UserFilePass.Read");
  ShowProgress(con, run.gauge, kGaugeRow, RecordPosition(dos, file, "UserFilePass.Position"),
               RecordCount(dos, file, "UserFilePass.Size"));
  // Shared with other board programs: each record is locked from before its read until
  // its write-back, or until it is known that nothing will be written, so that no change
  // another program makes to it in between is lost.
  const bool shared = (run.FileOpenMode & 0x70) == 0x40;
  for (;;) {
    // One look at the length per record serves the end-of-file test and the gauge's
    // count; records appended meanwhile are seen at the next turn.
    const RecordExtent extent = Extent(dos, file, "UserFilePass.Eof");
    if (extent.atEnd) break;
    TakeInterrupt();
    const uint32_t recordNumber = RecordPosition(dos, file, "UserFilePass.Position");
    if (shared) LockUserRecord(run, recordNumber);
    ReadRecord(dos, file, record.data(), "UserFilePass.Read");
    ShowProgress(con, run.gauge, kGaugeRow, RecordPosition(dos, file, "UserFilePass.Position"),
                 extent.records);
    GotoXY(con, 1, 10);
    const BirthDate birth = UnpackDate(BirthDateWord(record));
    const DosDate today = dos.Date();
    const int16_t age = ComputeAge(today.year, today.month, today.day, birth.year, birth.month,
                                   birth.day);
    const bool qualifies = age >= run.MinimumAge;
    const bool alreadyHad = HasArFlag(record, run.GrantFlag);
    if (!qualifies || alreadyHad) {
      if (shared) UnlockRecord(dos, file, recordNumber, "UserFilePass.Unlock");
      if (qualifies) ShowUserBlock(run, record, recordNumber, age, true);
      continue;
    }
    GrantArFlag(record, run.GrantFlag);
    SeekRecord(dos, file, RecordPosition(dos, file, "UserFilePass.Position") - 1,
               "UserFilePass.Seek");
    WriteRecord(dos, file, record.data(), "UserFilePass.Write");
    // The grant's line comes right after its write-back, so that nothing that can fail
    // stands between them: the log tells of every flag that reached the file.
    std::string& text = run.grantText;
    text.assign(UserName(record));
    text += " #";
    AppendNumber(text, recordNumber);
    text += " - Age: ";
    AppendNumber(text, age);
    text += " * Given '";
    text += run.GrantFlag;
    text += "' AR Flag";
    LogLine(dos, run.logFile, text);
    if (shared) UnlockRecord(dos, file, recordNumber, "UserFilePass.Unlock");
    ShowUserBlock(run, record, recordNumber, age, false);
  }
  CloseRecordFile(dos, file, "UserFilePass.Close");
}

}  // namespace wendlo
