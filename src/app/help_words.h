// The words a program answers on Linux and Windows without doing anything else:
// `--help` and `--version` (and on Windows `/?`), each as the only argument. The usage
// or the version goes to standard output, exit status 0, and no file is written. DOS
// keeps the run's own command-line check for them.
#pragma once

#include <cstdio>
#include <string_view>

namespace wendlo {

// -1 when the command line is no such word; otherwise the exit status, 0, after the text.
inline int AnswerHelpWords(int argc, char** argv, std::string_view program, std::string_view version,
                           std::string_view help) {
  if (argc != 2) return -1;
  const std::string_view word = argv[1];
#if defined(_WIN32)
  const bool asked = word == "--help" || word == "/?";
#else
  const bool asked = word == "--help";
#endif
  if (word == "--version") {
    std::printf("%.*s %.*s\n", static_cast<int>(program.size()), program.data(), static_cast<int>(version.size()),
                version.data());
  } else if (asked) {
    std::fwrite(help.data(), 1, help.size(), stdout);
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 29;
}

}  // namespace wendlo
