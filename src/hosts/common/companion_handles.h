// The standard handles of a companion (wendlo-preview, wendlo-undo) made safe before it
// opens a file. The run points a handle that is one of its files at the null device and
// goes on, its screen being no report; a companion's report is all it gives, so a
// report that could reach no reader, or would land in a file of the board, is refused.
#pragma once

#include <cstdio>
#include <initializer_list>

#include "platform/host_terminal.h"

namespace wendlo {

// A file of the board that standard output and error must not be, and what it is.
struct BoardFile {
  const char* name;
  const char* what;
};

// 0 to go on. Otherwise the exit code, and nothing done: 29 when standard output is
// closed (a write failure, as one that fails later is); 1 when standard output or error
// is one of `files` (by identity, whatever the name's spelling), with a line on
// standard error saying which, unless standard error is that file, which then gets the
// null device and is written nothing.
inline int SecureCompanionHandles(const char* program, std::initializer_list<BoardFile> files) {
  // Before any file is opened: none may take the place of a closed handle.
  if ((SecureStandardHandles() & 2) != 0) {
    std::fprintf(stderr, "%s: standard output: write failed (it is closed); nothing was done\n", program);
    return 29;
  }
  for (const BoardFile& file : files) {
    for (const int handle : {1, 2}) {
      if (!StandardHandleIsFile(handle, file.name)) continue;
      if (StandardHandleIsFile(2, file.name)) DetachStandardHandlesFrom(file.name, file.name);
      std::fprintf(stderr, "%s: standard %s is %s, %s: refused, nothing was done\n", program,
                   handle == 1 ? "output" : "error", file.name, file.what);
      return 1;
    }
  }
  return 0;
}

}  // namespace wendlo
