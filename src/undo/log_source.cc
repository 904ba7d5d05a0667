#include "undo/log_source.h"

namespace wendlo {

std::unique_ptr<ByteSource> LogSourceFor(Dos& dos, DosHandle handle, DosStatus& failure) {
  failure = {};
  return std::make_unique<HandleSource>(dos, handle);
}

}  // namespace wendlo
