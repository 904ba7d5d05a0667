#include "run/run_sequence.h"

#include <utility>

#include "env/multitasker.h"
#include "env/sharing_policy.h"
#include "platform/console.h"
#include "platform/stop.h"
#include "board/command_line.h"
#include "run/banner.h"
#include "run/user_pass.h"
#include "toolkit/activity_log.h"
#include "toolkit/credit_screen.h"
#include "toolkit/one_file.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

std::string Text(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string text(a);
  text += b;
  text += c;
  return text;
}

[[noreturn]] void StopWithInvalidCommandLine(Dos& dos, LogFile& log, [[maybe_unused]] ArgumentError error) {
  HaltLog(dos, log, "Invalid Command Line Options");
#if defined(WENDLO_SMALL_MEMORY)
  StopOrderly(1);
#else
  // Standard error has the alert and the line below it that says what was wrong.
  StopAlerted(Text("Invalid Command Line Options: ",
                   error == ArgumentError::kWordCount ? Text("Usage: ", Identity::ShortName, " @ ###")
                                                      : std::string(ArgumentErrorText(error))));
#endif
}

void UsageAlert(Console& con) {
  TwoBells(con);
  AlertLine(con, "Invalid Command Line Options");
  EndLine(con);
  EndLine(con);
  PlainLine(con, Text("Usage: ", Identity::ShortName, " @ ###"));
  EndLine(con);
  PlainLine(con, "Where: @   is the AR Flag to give the User");
  PlainLine(con, "       ### is the Minimum Age of the User");
  EndLine(con);
  PlainLine(con, Text("Example: ", Identity::ShortName,
                      " A 18 would give any user 18 or over the 'A' AR Flag"));
  EndLine(con);
}

void RangeAlert(Console& con, std::string_view second) {
  TwoBells(con);
  AlertLine(con, "Invalid Command Line Options");
  AlertLine(con, second);
  EndLine(con);
}

}  // namespace

Arguments ValidateCommandLine(Console& con, Dos& dos, LogFile& log, std::string_view commandTail) {
  const CheckedArguments checked = CheckArguments(CommandWords(commandTail));
  switch (checked.error) {
    case ArgumentError::kNone:
      return Arguments{checked.GrantFlag, checked.MinimumAge};
    case ArgumentError::kWordCount:
      UsageAlert(con);
      break;
    case ArgumentError::kFlag:
    case ArgumentError::kAge:
      RangeAlert(con, ArgumentErrorText(checked.error));
      break;
  }
  StopWithInvalidCommandLine(dos, log, checked.error);
}

bool FileExists(Dos& dos, uint8_t mode, std::string_view name, std::string* refusal,
                int* failure) {
  DosHandle handle = -1;
  const DosStatus opened = dos.Open(name, mode, handle);
  if (!opened.ok()) {
    // Why a file that is there was not taken, for standard error: a refused link says
    // so itself; a read-only file, a directory or the system's own error by its reason.
    if (refusal != nullptr) {
      if (opened.refused) {
        *refusal = opened.reason;
      }
#if !defined(WENDLO_SMALL_MEMORY)  // DOS has no standard error to tell it on
      else if (opened.error != kFileNotFound && opened.error != kPathNotFound) {
        *refusal = Text(name, ": cannot be opened: ", opened.reason);
      }
#endif
    }
    if (failure != nullptr) *failure = opened.error;
    return false;
  }
  const DosStatus closed = dos.Close(handle);
#if !defined(WENDLO_SMALL_MEMORY)
  // Taken for absent all the same; standard error tells why a file that is there was not.
  if (!closed.ok() && refusal != nullptr) {
    *refusal = Text(name, ": opened, but cannot be closed: ", closed.reason);
  }
#endif
  return closed.ok();
}

void HaltMissingFile(Console& con, Dos& dos, LogFile& log, std::string_view name) {
  TwoBells(con);
  AlertLine(con, Text(name, " Not Found!"));
  EndLine(con);
  PlainLine(con, Text("This program MUST have access to ", name, " to operate"));
  EndLine(con);
  HaltLog(dos, log, Text(name, " Not Found!"));
#if defined(WENDLO_SMALL_MEMORY)
  StopOrderly(1);
#else
  // Where it looked: a scheduler's job may start in another directory than meant.
  StopAlerted(Text(name, " Not Found! in ", dos.CurrentDirectory()));
#endif
}

void RunSequence(RunState& run, std::string_view commandTail) {
  Console& con = run.console;
  Dos& dos = run.dos;
  InitMultitaskerFlags(dos, run.multitasker);
  ClearScreen(con);
  ShowBanner(con);
  const std::string logName(kLogFileName);
  BindLog(run.logFile, logName, Identity::LogTag, Identity::Version);
  SetColor(con, kWhite);
  WriteText(con, "Initializing...");
  EndLine(con);
  EndLine(con);
  ShowDesqviewLine(con, run.multitasker);
  ShowOs2Line(con, dos, run.multitasker);
  run.sharing = run.multitasker.flags.any() ? ShareRequired(con, dos) : ShareOptional(con, dos);
  // A log that is the user file (a link of either kind) would take the run's lines into
  // the records, and its records for log lines: refused before either is written. (DOS
  // cannot tell, and has no links; WENDLO.COM does without the check.)
#if !defined(WENDLO_SMALL_MEMORY)
  if (dos.SameNamedFile(logName, kUserFileName)) RefuseOneFile(con, run.notice, logName, kUserFileName);
  // Held to the run's very end: a second run, or an undo, stops here before it touches
  // the log or the user file, wherever the log has gone meanwhile.
  if (run.sharing.LockRecords) {
    run.exclusion.name = std::string(kUserFileName);
    HoldExclusion(dos, run.exclusion, "UserFile.Hold");
  }
  // The user file known from here on: no open of the log's name reaches it.
  if (run.exclusion.isOpen) KeepApart(dos, run.logFile, run.exclusion.handle);
#endif
  // A log another run holds open is there: not made again (the open that follows tells
  // that it is in use).
  int logTest = kDosOk;
  if (!FileExists(dos, run.sharing.FileOpenMode, logName, nullptr, &logTest) &&
      logTest != kSharingViolation) {
    CreateLog(con, dos, run.logFile);
  }
  OpenLog(con, dos, run.logFile);
  if (LogJoined(run.logFile)) RefuseOneFile(con, run.notice, logName, kUserFileName);
  run.arguments = ValidateCommandLine(con, dos, run.logFile, commandTail);
  StatusLine(con, "Initializing Operation Paramaters");
  BindRecordFile(run.userFile, std::string(kUserFileName), kUserRecordSize);
  if (!FileExists(dos, run.sharing.FileOpenMode, kUserFileName, &run.notice)) {
    HaltMissingFile(con, dos, run.logFile, kUserFileName);
  }
  StatusLine(con, "USER.LST Found");
  UserFilePass(run);
  if (!FinishLog(dos, run.logFile)) RefuseJoinedLog(run);
  ShowCreditScreen(con);
  SetColor(con, kLightGrey);
}

namespace {

int EndRun(RunState& run, const Stop& stop, RunEnding& ending) {
  // The pass's last block first, if it was put off: the report comes below it.
  SettleDeferred(run.console);
  // Before anything reaches the terminal, which may be stopped and keep the program
  // waiting: every record the run holds locked is let go and the user file closed.
  ReleaseRecordFile(run.dos, run.userFile);
  Stop consoleStop;
  if (run.console.outputHeld) Guarded(consoleStop, [&] { ReleaseOutput(run.console); });
  if (stop.kind == StopKind::kRuntimeError) {
    // The runtime error's report, on a line of its own at the foot of what was written.
    // When the console itself is what failed, the first failure is the one to tell.
    Guarded(consoleStop, [&] {
      if (run.console.column != 1) EndLine(run.console);
      PlainLine(run.console, RuntimeErrorText(stop.failure));
    });
  }
  return EndStoppedRun(run.dos, run.logFile, stop, {}, ending);
}

}  // namespace

int RunProgram(RunState& run, std::string_view commandTail, RunEnding& ending) {
  Stop stop;
  int exitCode =
      Guarded(stop, [&] { RunSequence(run, commandTail); }) ? 0 : EndRun(run, stop, ending);
  // The last screen: a run whose last screen is lost did not report its success.
  Stop lost;
  if (!Guarded(lost, [&] { FinishOutput(run.console); }) &&
      lost.kind == StopKind::kRuntimeError && exitCode == 0) {
    ending.failure = lost.failure;
    exitCode = lost.failure.code;
  }
#if !defined(WENDLO_SMALL_MEMORY)
  // The last of the run's files: other runs are kept out until everything else is done.
  ReleaseExclusion(run.dos, run.exclusion);
#endif
  return exitCode;
}

}  // namespace wendlo
