// wendlo-undo: takes back exactly what one run of wendlo gave, from WENDLO.LOG.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/help_words.h"
#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/record_file.h"
#include "platform/terminal.h"
#include "board/identity.h"
#include "undo/undo.h"

namespace {

// The undo shows no screen: what the log's opening paints goes nowhere.
class NoScreen : public wendlo::Terminal {
 public:
  void Changed(const wendlo::Console&) override {}
  // With false here and the other overrides empty, the console can run its usual path while
  // nothing reaches a terminal.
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

// The usage line is written out again in main's answer to a bad command line, so a change to the
// options has to be made in both.
constexpr std::string_view kHelp =
    "Usage: wendlo-undo [N | last | MM/DD/YYYY HH:MM:SS] [--apply] [--csv] [--log FILE]\n"
    "Takes back exactly what one run of wendlo gave, from WENDLO.LOG.\n"
    "\n"
    "  (nothing)      the runs of the log, numbered, oldest first\n"
    "  N              what taking run N back would do, grant by grant (reading only)\n"
    "  last           the same for the latest run that gave a flag\n"
    "  MM/DD/YYYY HH:MM:SS   the run that started then\n"
    "  --apply        take the run back: its flags cleared, one bit each, and logged\n"
    "  --csv          the list or the grants as CSV\n"
    "  --log FILE     another log than WENDLO.LOG (a rotated one: WENDLO.LOG.1)\n"
    "\n"
    "Exit status: 0 done; 1 a bad command line, no such run; 29 output that could not be\n"
    "written; any other number a DOS error of the files (man wendlo-undo).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo;
  // A negative answer means no help word was given and the program goes on; zero or more is
  // already the exit status.
  if (const int answered = AnswerHelpWords(argc, argv, "wendlo-undo", Identity::Version, kHelp); answered >= 0) {
    return answered;
  }
  // The views point into argv, which outlives them, so nothing is copied.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  UndoOptions options;
  std::string error;
  // A bad command line leaves here with 1, before RunUndo is called and before the host's DOS is
  // made.
  if (!ParseUndoOptions(args, options, error)) {
    std::fprintf(stderr, "wendlo-undo: %s\n", error.c_str());
    std::fprintf(stderr, "Usage: wendlo-undo [N | last | MM/DD/YYYY HH:MM:SS] [--apply] [--csv] [--log FILE]\n");
    return 1;
  }
  SecureStandardHandles();
  // Needs the log's name, which --log may have changed, so it has to come after the options are
  // parsed.
  DetachStandardHandlesFrom(kUserFileName.data(), options.log.c_str());
  InstallInterruptHandlers();
  if (options.csv) SetBinaryOutput();
  const auto dos = MakeHostDos();
  // Declared before the console that is set up with it, so it is destroyed after it.
  NoScreen screen;
  Console console;
  InitConsole(console, screen);
  RunEnding ending;
  // An output that fails does not stop an apply midway: it finishes, then exits 29.
  const int code = RunUndo(*dos, console, options, CompanionOutput(), stderr, ending);
  // Only a notice: the exit status stays what RunUndo gave.
  if (const char* why = dos->StoresUnmapped()) std::fprintf(stderr, "wendlo-undo: %s\n", UnmappedNotice(why).c_str());
  // The run's own error wins over a failed output: code 5 with output lost still exits 5, and only
  // a code of 0 becomes 29.
  if (!CompanionOutputWritten() && code == 0) {
    std::fprintf(stderr, "wendlo-undo: standard output: write failed\n");
    return 29;
  }
  return code;
}
