// WENDLO.COM's follower: nothing is followed (log_follower.h). The functions are empty,
// and the link-time optimisation leaves nothing of them or of their calls.
#include "toolkit/log_follower.h"

#include "toolkit/activity_log.h"

namespace wendlo {

void FollowFrom(LogFile&, uint64_t) {}
void FollowRun(LogFile&) {}
void FollowLine(LogFile&, std::string_view) {}
void EndOpeningLines(LogFile&) {}
void KeepApart(Dos&, LogFile&, DosHandle) {}
bool OpensTheApart(Dos&, LogFile&, DosHandle) { return false; }
bool HeldLogIs(Dos&, LogFile&, DosHandle) { return false; }
bool LogJoined(const LogFile&) { return false; }
bool LookAtLog(Dos&, LogFile&, bool) { return true; }
bool CheckLogName(Dos&, LogFile&) { return true; }

}  // namespace wendlo
