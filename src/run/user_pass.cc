#include "run/user_pass.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/number_text.h"
#include "platform/record_file.h"
#include "platform/stop.h"
#include "run/banner.h"
#include "run/user_block.h"
#include "toolkit/activity_log.h"
#include "toolkit/progress_gauge.h"

namespace wendlo {
namespace {

constexpr int kPassPause = 500;
constexpr const char* kLengthCheck = "UserFilePass.Length";
constexpr uint8_t kGaugeRow = 20;

void Repaint(Console& con, const Arguments& arguments) {
  ClearScreen(con);
  EndLine(con);
  WriteTitleLine(con);
  SetColor(con, kLightGrey);
  EndLine(con);
  EndLine(con);
  SetColor(con, kWhite);
  WriteText(con, "AR Flag  : ");
  SetColor(con, kLightRed);
  WriteChar(con, static_cast<uint8_t>(arguments.GrantFlag));
  EndLine(con);
  SetColor(con, kWhite);
  WriteText(con, "Age Req'd: ");
  SetColor(con, kLightRed);
  WriteNumber(con, arguments.MinimumAge);
  EndLine(con);
  SetColor(con, kLightGrey);
  EndLine(con);
}

// Locks a record, holding back the terminal's output until it is unlocked: a stopped
// terminal must not keep another program waiting for the record. When another program
// holds it, the screen is brought up to date (nothing is locked yet) before the wait.
void LockUserRecord(RunState& run, uint32_t record) {
  if (!TryLockRecord(run.dos, run.userFile, record, "UserFilePass.Lock")) {
    ShowNow(run.console);
    LockRecord(run.dos, run.userFile, record, "UserFilePass.Lock");
  }
  HoldOutput(run.console);
}

void UnlockUserRecord(RunState& run, uint32_t record) {
  UnlockRecord(run.dos, run.userFile, record, "UserFilePass.Unlock");
  ReleaseOutput(run.console);
}

// The grant's line as it is logged (the name as LoggedText gives it).
void GrantText(std::string& text, const UserRecord& record, uint32_t recordNumber, int16_t age,
               char grantFlag) {
  using namespace std::string_view_literals;
  text.clear();
  AppendLogged(text, UserName(record));
  text += " #"sv;
  AppendNumber(text, recordNumber);
  text += " - Age: "sv;
  AppendNumber(text, age);
  text += " * Given '"sv;
  text += grantFlag;
  text += "' AR Flag"sv;
}

// The pass's records in memory: one window, the same for every run (constant memory,
// and out of the DOS host's small heap).
UserRecord passWindow[kReadRecords];

// One user record of the window, in memory: the gauge, the test, and for a user of age
// without the flag its write-back and its log line; then the user's block. True when
// the flag was given.
bool PassRecord(RunState& run, UserRecord& record, uint32_t recordNumber, uint32_t records,
                std::string& grantText) {
  Console& con = run.console;
  const Arguments& arguments = run.arguments;
  ShowProgress(con, run.gauge, kGaugeRow, recordNumber + 1, records);
  GotoXY(con, 1, kUserBlockRow);
  const int16_t age = ComputeAge(run.dos.Date(), UnpackDate(BirthDateWord(record)));
  const bool qualifies = age >= arguments.MinimumAge;
  const bool alreadyHad = HasArFlag(record, arguments.GrantFlag);
  if (!qualifies || alreadyHad) {
    if (qualifies) UserBlock(con, arguments.GrantFlag, record, recordNumber, age, true);
    return false;
  }
  GrantArFlag(record, arguments.GrantFlag);
  // Only the flag's byte goes back (the file still holding the record, under its lock
  // where there is one): every other byte is what was read, and one byte lands whole or
  // not at all, so a short write-back changes nothing.
  const uint32_t flagByte = ArFlagByteOffset(arguments.GrantFlag);
  const WriteBack written = WriteBackByte(run.dos, run.userFile, recordNumber, flagByte,
                                          &record[flagByte], kLengthCheck, "UserFilePass.Write");
  // The grant's line comes right after its write-back, so that nothing that can fail
  // stands between them: the log tells of every flag that reached the file.
  GrantText(grantText, record, recordNumber, age, arguments.GrantFlag);
  LogLoggedLine(run.dos, run.logFile, grantText);
  FinishWriteBack(written, run.userFile, kLengthCheck);
  UserBlock(con, arguments.GrantFlag, record, recordNumber, age, false);
  return true;
}

}  // namespace

void UserFilePass(RunState& run) {
  Console& con = run.console;
  Dos& dos = run.dos;
  RecordFile& users = run.userFile;
  const Arguments& arguments = run.arguments;
  Pause(con, kPassPause);
  LogLine(dos, run.logFile, std::string("AR Flag  : ") + arguments.GrantFlag);
  LogLine(dos, run.logFile, "Age Req'd: " + NumberText(arguments.MinimumAge));
  Repaint(con, arguments);
  Pause(con, kPassPause);
  OpenRecordFile(dos, users, run.sharing.FileOpenMode, "UserFilePass.Open");
  UserRecord* const window = passWindow;
  std::string grantText;  // a grant's log text, its room kept from one grant to the next
  // Record 0 is read for the gauge's start and never examined.
  ReadRecord(dos, users, window[0].data(), "UserFilePass.Read");
  // The position before the count: a look at the length may move the position.
  const uint32_t position = RecordPosition(dos, users, "UserFilePass.Position");
  ShowProgress(con, run.gauge, kGaugeRow, position, RecordCount(dos, users, "UserFilePass.Size"));
  // The file is worked through in windows of consecutive records: one look at the length
  // (the end-of-file test and the gauge's count; records appended meanwhile are seen at
  // the next window), one lock, then reads of kReadRecords records, each record worked
  // on in memory. Windows grow while they give no flag (see kLongestWindow).
  //
  // Shared with other board programs, a window is locked from before its read until its
  // last write-back, so that no change another program makes to one of its records in
  // between is lost. Nothing but file work happens meanwhile: the screen's cells change,
  // the terminal is shown them after the unlock. A window part of which another program
  // holds is worked through record by record, each locked and waited for in turn.
  uint32_t next = 1;
  uint32_t windowLength = kRecordWindow;
  for (;;) {
    const uint64_t length = ByteLength(dos, users, "UserFilePass.Eof");
    const uint64_t worked = uint64_t{next} * users.recordSize;
    if (length < worked) StopShortened(users, kLengthCheck);
    if (length == worked) break;
    TakeInterrupt(InterruptPoint::kBetweenRecords);
    CheckLogName(dos, run.logFile);
    const bool lockRecords = run.sharing.LockRecords && !users.lockless;
    const auto records = static_cast<uint32_t>(length / users.recordSize);
    // A trailing fragment gets a window of one record, whose short read ends the run.
    const uint32_t count = next < records ? std::min(records - next, windowLength) : 1;
    bool gave = false;
    if (!lockRecords || TryLockRecords(dos, users, next, count, "UserFilePass.Lock")) {
      // (A file that turned out not to lock at all is worked on as without SHARE.)
      const bool held = lockRecords && !users.lockless;
      if (held) HoldOutput(con);
      bool inPlace = false;  // the file position at the next record to read
      for (uint32_t read = 0; read < count; read += kReadRecords) {
        const uint32_t n = std::min(count - read, kReadRecords);
        KeepDeferredBlock(con);
        if (inPlace) {
          ReadDosFile(dos, users.file, window, size_t{n} * users.recordSize, "UserFilePass.Read");
        } else {
          ReadRecords(dos, users, next + read, n, window, "UserFilePass.Read");
        }
        bool gaveHere = false;
        for (uint32_t i = 0; i < n; ++i) {
          gaveHere |= PassRecord(run, window[i], next + read + i, records, grantText);
        }
        // A grant's write-back and looks at the length moved it.
        inPlace = !gaveHere;
        gave |= gaveHere;
      }
      if (held) {
        UnlockRecords(dos, users, next, count, "UserFilePass.Unlock");
        ReleaseOutput(con);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        LockUserRecord(run, next + i);
        KeepDeferredBlock(con);
        ReadRecords(dos, users, next + i, 1, window[0].data(), "UserFilePass.Read");
        gave |= PassRecord(run, window[0], next + i, records, grantText);
        UnlockUserRecord(run, next + i);
      }
    }
    next += count;
    windowLength = gave ? kRecordWindow : std::min(windowLength * 2, kLongestWindow);
  }
  SettleDeferred(con);
  // The grants were made in the file that USER.LST named at the open; another program
  // may have put a copy in its place since. Then the run did not do its job.
  CheckCall(dos.SameFile(users.file.handle, users.file.name), users.file, "check",
            "UserFilePass.Check");
  CheckCall(dos.Commit(users.file.handle), users.file, "commit", "UserFilePass.Commit");
  // And it still holds every record worked on, now that they are on the disk.
  CheckRecordsHeld(dos, users, next, kLengthCheck);
  CloseRecordFile(dos, users, "UserFilePass.Close");
}

}  // namespace wendlo
