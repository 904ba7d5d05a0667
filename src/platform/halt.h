// How a run ends early: raised where it happens, handled where the program ends.
#pragma once

#include <string>

namespace wendlo {

// An orderly stop; the alert is already on the screen.
struct OrderlyStop {
  int exitCode = 1;
};

// An input/output failure: "Runtime error <code> at <location>."
struct RuntimeError {
  int code = 0;
  std::string location;   // names the failing operation
  std::string file;       // the file it was working on, if any
  std::string operation;  // open, read, write, ...
  std::string reason;     // the host's words
};

// Ctrl-C or a termination request, taken at a point where the files are consistent.
struct Interrupted {
  int signal = 0;
};

// The runtime error's screen text.
std::string RuntimeErrorText(const RuntimeError& error);
// The one-line diagnostic written to standard error after a runtime error.
std::string RuntimeErrorDiagnostic(const RuntimeError& error);

}  // namespace wendlo
