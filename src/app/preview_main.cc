// wendlo-preview: see who `wendlo <flag> <age>` would give the flag to, before it runs.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/help_words.h"
#include "hosts/common/companion_handles.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "preview/preview.h"
#include "board/identity.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: wendlo-preview @ ### [--on YYYY-MM-DD] [--csv] [--file PATH]\n"
    "Shows who `wendlo @ ###` would give the flag to, reading USER.LST only: it writes,\n"
    "creates and locks nothing.\n"
    "\n"
    "  @                  the AR flag: a letter, A to Z\n"
    "  ###                the age: 1 to 255\n"
    "  --on YYYY-MM-DD    ages as on that day (1980-01-01 to 2099-12-31), not today\n"
    "  --csv              the users of age as CSV (UTF-8), for a spreadsheet\n"
    "  --file PATH        another user file than USER.LST\n"
    "\n"
    "Exit status: 0 done; 1 a bad command line, a file that cannot be read, or output\n"
    "into the board's files; 29 output that could not be written (man wendlo-preview).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo;
  if (const int answered = AnswerHelpWords(argc, argv, "wendlo-preview", Identity::Version, kHelp); answered >= 0) {
    return answered;
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  PreviewOptions options;
  std::string error;
  if (!ParsePreviewOptions(args, options, error)) {
    std::fprintf(stderr, "wendlo-preview: %s\n", error.c_str());
    return 1;
  }
  // Its table into the user file, or into the board's log, would be written over the
  // board's own records or lines: refused before the file is opened, as is a closed
  // standard output, where the table could go nowhere.
  if (const int refused = SecureCompanionHandles("wendlo-preview", {{options.file.c_str(), "the user file"},
                                                                    {kUserFileName.data(), "the board's user file"},
                                                                    {kLogFileName.data(), "the board's log"}});
      refused != 0) {
    return refused;
  }
  // The CSV writes its own CR LF; a text-mode stream would make it CR CR LF.
  if (options.csv) SetBinaryOutput();
  const auto dos = MakeHostDos();
  std::FILE* const out = CompanionOutput();
  const int code = RunPreview(*dos, options, out, stderr);
  // Output that could not be written, all of it or some: error 29, as the manual says.
  if (!CompanionOutputWritten() && code == 0) {
    std::fprintf(stderr, "wendlo-preview: standard output: write failed\n");
    return 29;
  }
  return code;
}
