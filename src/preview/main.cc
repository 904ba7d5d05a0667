// wendlo-preview: see who `wendlo <flag> <age>` would give the flag to, before it runs.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  using namespace wendlo;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  PreviewOptions options;
  std::string error;
  if (!ParsePreviewOptions(args, options, error)) {
    std::fprintf(stderr, "wendlo-preview: %s\n", error.c_str());
    return 1;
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
