// The DOS services on the host the program is built for (hosts/<host>/host_dos.cc).
#pragma once

#include <memory>

#include "platform/dos.h"

namespace wendlo {

std::unique_ptr<Dos> MakeHostDos();

}  // namespace wendlo
