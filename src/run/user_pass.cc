#include "run/user_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/number_text.h"
#include "platform/record_file.h"
#include "platform/speed.h"
#include "platform/stop.h"
#include "board/flag_rule.h"
#include "board/record_identity.h"
#include "board/record_window.h"
#include "board/user_file.h"
#include "run/banner.h"
#include "run/grant_read_back.h"
#include "toolkit/log_format.h"
#include "run/user_block.h"
#include "toolkit/activity_log.h"
#include "toolkit/log_follower.h"
#include "toolkit/one_file.h"
#include "toolkit/progress_gauge.h"
#include "toolkit/write_ahead.h"

namespace wendlo {
namespace {

constexpr int kPassPause = 500;
constexpr const char* kLengthCheck = "UserFilePass.Length";

void Repaint(Console& con, const Arguments& arguments) {
  ClearScreen(con);
  EndLine(con);
  WriteTitleLine(con);
  SetColor(con, kLightGrey);
  EndLine(con);
  EndLine(con);
  SetColor(con, kWhite);
  WriteText(con, kFlagLineText);  // the screen's words are the log's
  SetColor(con, kLightRed);
  WriteChar(con, static_cast<uint8_t>(arguments.GrantFlag));
  EndLine(con);
  SetColor(con, kWhite);
  WriteText(con, kAgeLineText);
  SetColor(con, kLightRed);
  WriteNumber(con, arguments.MinimumAge);
  EndLine(con);
  SetColor(con, kLightGrey);
  EndLine(con);
}

// The pass's records in memory: one window, the same for every run (constant memory,
// and out of the DOS host's small heap).
UserRecord passWindow[kReadRecords];

// What the pass keeps from record to record.
struct PassWork {
  GrantTally grants;  // for the read-back (grant_read_back.h)
  WriteAhead ahead;   // the log ahead of the user file on the disk (write_ahead.h)
};

#if !defined(WENDLO_SMALL_MEMORY)
// A record found holding another user than the one its window read: no flag of this run
// stays in it, and the run cannot say it is done.
void NoteChanged(PassWork& work, uint32_t recordNumber) { work.grants.changed.Add(recordNumber); }

// The grant's line could not be written: the bit this run set was cleared again
// (`cleared` tells how), while the window is still locked, so that no flag stays without
// its line; then the run stops with the log's failure.
[[noreturn]] SPEED_OUT_OF_LINE void UngrantAndStop(RunState& run, uint32_t recordNumber, const DosStatus& cleared) {
  const char flag = run.arguments.GrantFlag;
  if (!cleared.ok()) {
    LogFile& log = run.logFile;
    StopWithError(RuntimeError{log.failed.ok() ? kDiskWriteError : log.failed.error, log.failedAt, log.file.name,
                               "write",
                               std::string(log.failed.ok() ? "short write" : log.failed.reason) + "; flag " + flag +
                                   " of record " + NumberText(recordNumber) + " of " + run.userFile.file.name +
                                   " was given without its line and could not be cleared again: " +
                                   cleared.reason});
  }
  StopLogLine(run.logFile);
}
#endif

// The flag given to a user of age without it: its write-back, its log line, its block.
SPEED_OUT_OF_LINE void Grant(RunState& run, [[maybe_unused]] PassWork& work, UserRecord& record, uint32_t recordNumber,
                             int16_t age) {
  const Arguments& arguments = run.arguments;
  // Only the flag's bit goes to the file, into the byte as the file holds it now (under
  // the record's lock where there is one), and only while the record holds the user
  // judged; the file's length cannot change by it: every other byte is the file's own.
  const uint32_t flagByte = ArFlagByteOffset(arguments.GrantFlag);
#if defined(WENDLO_SMALL_MEMORY)
  // WENDLO.COM writes the grant's line first and its bit right after: a line that cannot
  // be written (cut again, whole or not at all) leaves no flag, as the segment has no
  // room to take a bit back. A bit that then cannot be written leaves a line for a flag
  // the file lacks, which the next run gives again and an undo finds without the flag.
  // The run's open mode keeps other programs' writes out of the file: no identity look.
  HeldBytes held[2];
  GrantArFlag(record, arguments.GrantFlag);
  AppendGrantText(StartLogLine(run.dos, run.logFile), UserName(record), recordNumber, age, arguments.GrantFlag);
  WriteLogLine(run.dos, run.logFile);
  (void)ChangeRecordBits(run.dos, run.userFile, recordNumber, flagByte, ArFlagMask(arguments.GrantFlag), true, held,
                         kLengthCheck, "UserFilePass.Write");
  UserBlock(run.console, arguments.GrantFlag, record, recordNumber, age, false);
#else
  // The grant's line comes right after its write-back, so that nothing that can fail
  // stands between them: the log tells of every flag that reached the file. A line that
  // cannot be written takes the flag back with it.
  const RecordBit bit{recordNumber, flagByte, ArFlagMask(arguments.GrantFlag), true};
  const BitChanged outcome = ChangeJudgedBit(
      run.dos, run.userFile, record, bit, kLengthCheck, "UserFilePass.Write", true,
      [&](BitChanged) {
        AppendGrantText(StartLogLine(run.dos, run.logFile), UserName(record), recordNumber, age, arguments.GrantFlag);
        return TryWriteLogLine(run.dos, run.logFile);
      },
      [&](const DosStatus& cleared) { UngrantAndStop(run, recordNumber, cleared); });
  if (outcome == BitChanged::kNotHeld) return NoteChanged(work, recordNumber);
  GrantArFlag(record, arguments.GrantFlag);
  if (outcome == BitChanged::kAlready) {
    // Another program gave it meanwhile: the user holds it, and not by this run.
    return UserBlock(run.console, arguments.GrantFlag, record, recordNumber, age, true);
  }
  ++work.grants.logged;
  if (outcome == BitChanged::kUndone) {
    // Another user came into the record in the instant of the store: the bit went out
    // again at once, and the log says so after the grant's line.
    LogText& line = StartLogLine(run.dos, run.logFile);
    AppendLogged(line, UserName(record));
    AppendTakenBackText(line, {}, recordNumber, arguments.GrantFlag);
    WriteLogLine(run.dos, run.logFile);
    return NoteChanged(work, recordNumber);
  }
  UserBlock(run.console, arguments.GrantFlag, record, recordNumber, age, false);
#endif
}

// One user record of the window, in memory: the gauge, the test, and for a user of age
// without the flag its grant; a user of age with it gets a block. True when the flag was
// given. (The pass's every record comes here: the grant alone is out of line.)
// Inlined into the pass's loops.
SPEED_INLINE bool PassRecord(RunState& run, PassWork& work, UserRecord& record,
                                              uint32_t recordNumber) {
  Console& con = run.console;
  const Arguments& arguments = run.arguments;
  ShowProgress(con, run.gauge, kGaugeRow, recordNumber + 1);
  // The terminal is told of the cursor after the read (PassWindow), not at every record.
  SetCursor(con, 1, kUserBlockRow);
  const DosDate today = run.dos.Date();
  const auto [standing, age] = JudgeUser(record, recordNumber, today, arguments.GrantFlag,
                                         arguments.MinimumAge);
  if (standing == Standing::kUnderAge || standing == Standing::kBoardsOwn) return false;
  if (standing == Standing::kHasFlag) {
    HadFlagBlock(con, arguments.GrantFlag, record, recordNumber, age);
    return false;
  }
  Grant(run, work, record, recordNumber, age);
  return true;
}

// The pass's part in the window protocol (board/record_window.h): the screen held while
// records are locked, brought up to date before a wait, and every record read passed.
struct PassWorker {
  RunState& run;
  PassWork& work;
  void Hold() { HoldOutput(run.console); }
  void Release() { ReleaseOutput(run.console); }  // and the terminal told
  void Wait() { ShowNow(run.console); }           // nothing is locked yet
  void BeforeRead() { KeepDeferredBlock(run.console); }
  void AfterRead() { LookForFrame(run.console); }
  bool Records(UserRecord* records, uint32_t first, uint32_t n) {
    bool gave = false;
    for (uint32_t i = 0; i < n; ++i) gave |= PassRecord(run, work, records[i], first + i);
    ConsoleChanged(run.console);  // the cursor the records set
    return gave;
  }
  bool Record(UserRecord& record, uint32_t number) { return PassRecord(run, work, record, number); }
};

constexpr WindowPlaces kPassPlaces{"UserFilePass.Lock", "UserFilePass.Read", "UserFilePass.Unlock"};

// The pass's start: its parameters logged, the screen for it, the user file open.
void StartPass(RunState& run) {
  Console& con = run.console;
  Dos& dos = run.dos;
  RecordFile& users = run.userFile;
  Pause(con, kPassPause);
  LogLine(dos, run.logFile, std::string(kFlagLineText) + run.arguments.GrantFlag);
  LogLine(dos, run.logFile, std::string(kAgeLineText) + NumberText(run.arguments.MinimumAge));
  EndOpeningLines(run.logFile);
  Repaint(con, run.arguments);
  Pause(con, kPassPause);
  OpenRecordFile(dos, users, run.sharing.FileOpenMode, "UserFilePass.Open");
  // Kept to the run's end, after the file is closed: the log's name is never followed to it.
  KeepApart(dos, run.logFile, users.file.handle);
  // Joined to the log by a link since the log was looked at by name: not one bit goes
  // into the log's text, and not one more line into the records.
  if (HeldLogIs(dos, run.logFile, users.file.handle)) {
    RefuseOneFile(con, run.notice, run.logFile.file.name, users.file.name);
  }
}

// The pass's end, every window worked: the grants made in the file USER.LST names still,
// on the disk, the file as long as it ever was and holding them, then closed.
void EndPass(RunState& run, PassWork& work, uint64_t longest) {
  Dos& dos = run.dos;
  RecordFile& users = run.userFile;
  SettleDeferred(run.console);
  // The grants were made in the file that USER.LST named at the open; another program
  // may have put a copy in its place since. Then the run did not do its job.
  CheckCall(dos.SameFile(users.file.handle, users.file.name), users.file, "check",
            "UserFilePass.Check");
  // The log first, as during the pass: no flag on the disk without its line.
  CommitLogAhead(dos, run.logFile, work.ahead, "UserFilePass.Commit");
  CheckCall(dos.Commit(users.file.handle), users.file, "commit", "UserFilePass.Commit");
  // And it is as long as it ever was, now that the grants are on the disk, and holds
  // them still.
  (void)CheckNotShorter(dos, users, longest, kLengthCheck);
  VerifyGrants(run, work.grants, passWindow);
  CloseRecordFile(dos, users, "UserFilePass.Close");
}

}  // namespace

void UserFilePass(RunState& run) {
  Console& con = run.console;
  Dos& dos = run.dos;
  RecordFile& users = run.userFile;
  StartPass(run);
  PassWork work;
  // Record 0 is read for the gauge's start and never examined.
  ReadRecord(dos, users, passWindow[0].data(), "UserFilePass.Read");
  // The position before the count: a look at the length may move the position.
  const uint32_t position = RecordPosition(dos, users, "UserFilePass.Position");
  // The longest the file has been at any look: a file found shorter than that was cut
  // or replaced under the run.
  uint64_t longest = ByteLength(dos, users, "UserFilePass.Size");
  CountProgress(run.gauge, static_cast<uint32_t>(longest / users.recordSize));
  ShowProgress(con, run.gauge, kGaugeRow, position);
  // The file is worked through in windows of consecutive records: one look at the length
  // (the end-of-file test and the gauge's count; records appended meanwhile are seen at
  // the next window), one lock, then reads of kReadRecords records, each record worked
  // on in memory. Windows grow while they give no flag (see kLongestWindow and
  // kLongestUnlockedWindow).
  //
  // Shared with other board programs, a window is locked from before its read until its
  // last write-back, so that no change another program makes to one of its records in
  // between is lost. Nothing but file work happens meanwhile: the screen's cells change,
  // the terminal is shown them after the unlock. A window part of which another program
  // holds is worked through record by record, each locked and waited for in turn.
  uint32_t next = 1;
  uint32_t windowLength = kRecordWindow;
  for (;;) {
    const uint64_t length = ByteLengthAt(dos, users, next, "UserFilePass.Eof");
    if (length < longest) StopShortened(users, kLengthCheck);
    longest = length;
    if (length == uint64_t{next} * users.recordSize) break;
    TakeInterrupt(InterruptPoint::kBetweenRecords);
    if (!CheckLogName(dos, run.logFile)) RefuseJoinedLog(run);
    const bool lockRecords = run.sharing.LockRecords && !users.lockless;
    const auto records = static_cast<uint32_t>(length / users.recordSize);
    CountProgress(run.gauge, records);
    // A trailing fragment gets a window of one record, whose short read ends the run.
    const uint32_t count = next < records ? std::min(records - next, windowLength) : 1;
    // The position is at `next`, where the look at the length left it.
    PassWorker worker{run, work};
    const bool gave = WorkWindow(dos, users, next, count, lockRecords, true, passWindow, kPassPlaces, worker);
    next += count;
    work.ahead.changedSince |= gave;
    PushBehindLog(dos, run.logFile, users, work.ahead, uint64_t{next} * users.recordSize, "UserFilePass.Push");
    windowLength = gave ? kRecordWindow
                        : std::min(windowLength * 2, lockRecords ? kLongestWindow : kLongestUnlockedWindow);
  }
  EndPass(run, work, longest);
}

}  // namespace wendlo
