// wendlo-undo: takes back exactly what one run of wendlo gave, from WENDLO.LOG.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/help_words.h"
#include "hosts/common/companion_handles.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/terminal.h"
#include "board/identity.h"
#include "board/user_file.h"
#include "undo/undo.h"

namespace {

// The undo shows no screen: what the log's opening paints goes nowhere.
class NoScreen : public wendlo::Terminal {
 public:
  void Changed(const wendlo::Console&) override {}
  bool WouldShow(const wendlo::Console&) const override { return false; }
  void BeforeClear(const wendlo::Console&) override {}
  void Bell(const wendlo::Console&) override {}
  void Flush(const wendlo::Console&) override {}
  void Hold() override {}
  void Release() override {}
  void Pause(const wendlo::Console&, int) override {}
  void Finish(const wendlo::Console&) override {}
  void Suspend(const wendlo::Console&) override {}
  void Resume(const wendlo::Console&) override {}
};

constexpr std::string_view kHelp =
    "Usage: wendlo-undo [N | last | \"MM/DD/YYYY HH:MM:SS\"] [--apply] [--csv] [--log FILE]\n"
    "Takes back exactly what one run of wendlo gave, from WENDLO.LOG.\n"
    "\n"
    "  (nothing)      the runs of the log, numbered, oldest first\n"
    "  N              what taking run N back would do, grant by grant (reading only)\n"
    "  last           the same for the latest run that gave a flag\n"
    "  \"MM/DD/YYYY HH:MM:SS\"  the run that started then, named as the list shows it\n"
    "                 (\"01/03/2027 - 15:50:18 (2)\": the second run started in that second)\n"
    "  --apply        take the run back: its flags cleared, one bit each, and logged\n"
    "  --csv          the list or the grants as CSV (UTF-8)\n"
    "  --log FILE     another log than WENDLO.LOG (a rotated one: WENDLO.LOG.1, .2.gz)\n"
    "\n"
    "Exit status: 0 done; 1 a bad command line, no such run, a log that does not exist, or\n"
    "output into the board's files; 29 output that could not be written; any other number\n"
    "a DOS error of the files, a log that cannot be read among them (man wendlo-undo).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo;
  if (const int answered = AnswerHelpWords(argc, argv, "wendlo-undo", Identity::Version, kHelp); answered >= 0) {
    return answered;
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  UndoOptions options;
  std::string error;
  if (!ParseUndoOptions(args, options, error)) {
    std::fprintf(stderr, "wendlo-undo: %s\n", error.c_str());
    std::fprintf(stderr, "Usage: wendlo-undo [N | last | \"MM/DD/YYYY HH:MM:SS\"] [--apply] [--csv] [--log FILE]\n");
    return 1;
  }
  // The report goes nowhere else: into a closed standard output, or into the user file
  // or a log it reads or writes (the current one too, which an undo of a rotated log
  // writes its lines into), it is refused before anything is read.
  if (const int refused = SecureCompanionHandles("wendlo-undo", {{kUserFileName.data(), "the user file"},
                                                                 {options.log.c_str(), "the log"},
                                                                 {kLogFileName.data(), "the current log"}});
      refused != 0) {
    return refused;
  }
  InstallInterruptHandlers();
  if (options.csv) SetBinaryOutput();
  const auto dos = MakeHostDos();
  NoScreen screen;
  Console console;
  InitConsole(console, screen);
  RunEnding ending;
  // An output that fails does not stop an apply midway: it finishes, then exits 29.
  const int code = RunUndo(*dos, console, options, CompanionOutput(), stderr, ending);
  if (const char* why = dos->StoresUnmapped()) std::fprintf(stderr, "wendlo-undo: %s\n", UnmappedNotice(why).c_str());
  if (!CompanionOutputWritten() && code == 0) {
    std::fprintf(stderr, "wendlo-undo: standard output: write failed\n");
    return 29;
  }
  return code;
}
