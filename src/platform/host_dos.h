// The DOS services on a POSIX host.
#pragma once

#include <memory>

#include "platform/dos.h"

namespace wendlo {

std::unique_ptr<Dos> MakeHostDos();

// The DOS error number for a host errno; `fallback` for reasons DOS has no number for.
int DosErrorFromErrno(int error, int fallback);

}  // namespace wendlo
