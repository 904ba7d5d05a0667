// wendlo: gives a board's users an AR flag once they reach an age.
#include <new>
#include <string>

#include "app/help_words.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/stop.h"
#include "board/command_line.h"
#include "board/user_file.h"
#include "run/run_sequence.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: wendlo @ ###\n"
    "Gives the AR flag @ to every user of USER.LST, in the directory it is started in, who\n"
    "is ### years old or more and lacks it, and logs each flag given in WENDLO.LOG.\n"
    "\n"
    "  @     the AR flag to give: a letter, A to Z\n"
    "  ###   the age a user must have reached: 1 to 255\n"
    "\n"
    "Example: wendlo A 18\n"
    "Exit status: 0 done; 1 an alert (a bad command line, no USER.LST); 2 to 99 a DOS\n"
    "error of the files; 100, 101 a short read or write; 129 and up a signal, 130 Ctrl-C\n"
    "(man wendlo).\n"
    "wendlo-preview shows who would get the flag; wendlo-undo takes a run back.\n";

int Main(int argc, char** argv) {
  using namespace wendlo;
  if (const int answered = AnswerHelpWords(argc, argv, "wendlo", Identity::Version, kHelp); answered >= 0) {
    if (answered != 0) {
      WriteDiagnostic("wendlo: the text asked for could not be written to standard output; exit " +
                      std::to_string(answered) + ": " + ExitCodeMeaning(answered));
    }
    return answered;
  }
  // Before any file is opened: no file of the run may take the place of a standard
  // handle, where the screen or a diagnostic would be written over it.
  SecureStandardHandles();
  DetachStandardHandlesFrom(kUserFileName.data(), kLogFileName.data());  // literals, NUL-ended
  InstallInterruptHandlers();
  const auto dos = MakeHostDos();
  const auto terminal = MakeHostTerminal(false);
  Console console;
  InitConsole(console, *terminal);
  WatchTerminalStops(*terminal, console);
  RunState run(console, *dos);
  RunEnding ending;
  const int exitCode = RunProgram(run, HostCommandTail(argc, argv), ending);
  NoteRunEnded();
  // The notes of how the run worked, which a run that ends with 0 writes alone; then a
  // run that does not end with 0 writes its one line of why, which a scheduler mails.
  if (dos->LocksUnavailable()) {
    WriteDiagnostic("wendlo: the file system cannot lock files; worked without locks, as without SHARE");
  }
  if (const char* why = dos->StoresUnmapped()) WriteDiagnostic("wendlo: " + UnmappedNotice(why));
  if (exitCode != 0) WriteDiagnostic(FailureLine("wendlo", ending, run.notice, exitCode));
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  wendlo::KeepMemoryReserve(wendlo::NoMemoryAtAll);
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before the run's own landing (or after it): the same error, without its screen.
    wendlo::WriteDiagnostic("wendlo: runtime error 8 at Memory: allocate: out of memory; exit 8: out of memory");
    return 8;
  }
}
