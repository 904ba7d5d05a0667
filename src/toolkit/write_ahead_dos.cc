// WENDLO.COM's write-ahead: nothing is pushed out during the pass (write_ahead.h). The
// functions are empty, and the link-time optimisation leaves nothing of them or of their
// calls.
#include "toolkit/write_ahead.h"

namespace wendlo {

void PushBehindLog(Dos&, LogFile&, RecordFile&, WriteAhead&, uint64_t, const char*) {}
void CommitLogAhead(Dos&, LogFile&, WriteAhead&, const char*) {}

}  // namespace wendlo
