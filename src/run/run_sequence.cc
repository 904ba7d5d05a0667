#include "run/run_sequence.h"


#include "env/multitasker.h"
#include "env/sharing_policy.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/interrupt.h"
#include "run/command_line.h"
#include "run/user_pass.h"
#include "toolkit/activity_log.h"
#include "toolkit/credit_screen.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

[[noreturn]] void StopWithInvalidCommandLine(RunState& run) {
  HaltLog(run.dos, run.logFile, "Invalid Command Line Options");
  throw OrderlyStop{1};
}

void UsageAlert(RunState& run) {
  Console& con = run.console;
  TwoBells(con);
  AlertLine(con, "Invalid Command Line Options");
  EndLine(con);
  EndLine(con);
  PlainLine(con, "Usage: " + run.identity.ShortName + " @ ###");
  EndLine(con);
  PlainLine(con, "Where: @   is the AR Flag to give the User");
  PlainLine(con, "       ### is the Minimum Age of the User");
  EndLine(con);
  PlainLine(con, "Example: " + run.identity.ShortName +
                     " A 18 would give any user 18 or over the 'A' AR Flag");
  EndLine(con);
}

void RangeAlert(RunState& run, std::string_view second) {
  Console& con = run.console;
  TwoBells(con);
  AlertLine(con, "Invalid Command Line Options");
  AlertLine(con, second);
  EndLine(con);
}

std::string InterruptReason(int signal) {
  switch (signal) {
    case 2: return "Interrupted by Ctrl-C";                  // SIGINT
    case 15: return "Interrupted by a termination request";  // SIGTERM
    case 1: return "Interrupted by a hangup";                // SIGHUP
    default: return "Interrupted by signal " + std::to_string(signal);
  }
}

}  // namespace

void WriteTitleLine(RunState& run) {
  Console& con = run.console;
  SetColor(con, 11);
  WriteText(con, "\xFE \xFE \xFE ");
  SetColor(con, 15);
  WriteText(con, run.identity.Title);
  WriteText(con, " - Version ");
  WriteText(con, run.identity.Version);
  WriteText(con, " - by Dravelin");
  EndLine(con);
  SetColor(con, 13);
  WriteRepeated(con, 0xC4, 79);
}

void ShowBanner(RunState& run) {
  Console& con = run.console;
  WriteTitleLine(run);
  EndLine(con);
  EndLine(con);
  Pause(con, 500);
}

void ValidateCommandLine(RunState& run, std::string_view commandTail) {
  const auto words = CommandWords(commandTail);
  if (words.size() != 2) {
    UsageAlert(run);
    StopWithInvalidCommandLine(run);
  }
  char flag = words[0][0];
  if (flag >= 'a' && flag <= 'z') flag = static_cast<char>(flag - 'a' + 'A');
  if (flag < 'A' || flag > 'Z') {
    RangeAlert(run, "Invalid AR Flag!  Valid Range: 'A' -> 'Z'");
    StopWithInvalidCommandLine(run);
  }
  run.GrantFlag = flag;
  const int32_t age = TextToNumber(words[1]);
  if (age < 1 || age > 255) {
    RangeAlert(run, "Invalid Age!  Valid Range: 1-255");
    StopWithInvalidCommandLine(run);
  }
  run.MinimumAge = static_cast<uint8_t>(age);
}

bool FileExists(RunState& run, std::string_view name) {
  DosHandle handle = -1;
  if (!run.dos.Open(name, run.FileOpenMode, handle).ok()) return false;
  return run.dos.Close(handle).ok();
}

void HaltMissingFile(RunState& run, std::string_view name) {
  Console& con = run.console;
  TwoBells(con);
  AlertLine(con, std::string(name) + " Not Found!");
  EndLine(con);
  PlainLine(con, "This program MUST have access to " + std::string(name) + " to operate");
  EndLine(con);
  HaltLog(run.dos, run.logFile, std::string(name) + " Not Found!");
  throw OrderlyStop{1};
}

void RunSequence(RunState& run, std::string_view commandTail) {
  Console& con = run.console;
  InitMultitaskerFlags(run.dos, run.multitasker);
  ClearScreen(con);
  run.identity.ShortName = "WENDLO";
  run.identity.LogTag = "Wendlo";
  run.identity.Title = "Ostrivane";
  run.identity.Version = "1.10";
  ShowBanner(run);
  const Identity& id = run.identity;
  BindLog(run.logFile, id.ShortName + ".LOG", id.LogTag, id.Version);
  SetColor(con, 15);
  WriteText(con, "Initializing...");
  EndLine(con);
  EndLine(con);
  ShowDesqviewLine(con, run.multitasker);
  ShowOs2Line(con, run.dos, run.multitasker);
  if (run.multitasker.flags.any()) {
    ShareRequired(con, run.dos, run.FileOpenMode);
  } else {
    ShareOptional(con, run.dos, run.FileOpenMode);
  }
  if (!FileExists(run, id.ShortName + ".LOG")) CreateLog(con, run.dos, run.logFile);
  OpenLog(con, run.dos, run.logFile);
  ValidateCommandLine(run, commandTail);
  StatusLine(con, "Initializing Operation Paramaters");
  BindRecordFile(run.userFile, "USER.LST", kUserRecordSize);
  if (!FileExists(run, "USER.LST")) HaltMissingFile(run, "USER.LST");
  StatusLine(con, "USER.LST Found");
  UserFilePass(run);
  FinishLog(run.dos, run.logFile);
  ShowCreditScreen(con);
  SetColor(con, 7);
}

int RunProgram(RunState& run, std::string_view commandTail, RunEnding& ending) {
  try {
    RunSequence(run, commandTail);
    return 0;
  } catch (const OrderlyStop& stop) {
    return stop.exitCode;
  } catch (const RuntimeError& error) {
    ending.failure = error;
    Console& con = run.console;
    try {
      if (con.column != 1) EndLine(con);
      PlainLine(con, RuntimeErrorText(error));
    } catch (const RuntimeError&) {
      // The console itself is what failed: the first failure is the one to tell.
    }
    return error.code;
  } catch (const Interrupted& interrupted) {
    ending.signal = interrupted.signal;
    // Taken between two records: the log is told, as of an orderly stop.
    if (run.logFile.isOpen) {
      try {
        HaltLog(run.dos, run.logFile, InterruptReason(interrupted.signal));
      } catch (const RuntimeError& error) {
        ending.failure = error;
      }
    }
    return 128 + interrupted.signal;
  }
}

}  // namespace wendlo
