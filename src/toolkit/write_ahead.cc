/*
 * Both functions share the marks in one WriteAhead, and a push makes sure of the log's commit
 * before it starts the user file's pages.
 */
#include "toolkit/write_ahead.h"

namespace wendlo {

void CommitLogAhead(Dos& dos, LogFile& log, WriteAhead& ahead, const char* where) {
  if (!log.file.isOpen || log.follower.end == ahead.loggedAt) return;
  CheckCall(dos.Commit(log.file.handle), log.file, "commit", where);
  ahead.loggedAt = log.follower.end;
}

void PushBehindLog(Dos& dos, LogFile& log, RecordFile& users, WriteAhead& ahead, uint64_t reached,
                   const char* where) {
  // Without a change `pushedTo` stays where it is, so a later push also covers the stretch skipped
  // here.
  if (!ahead.changedSince || reached < ahead.pushedTo + kPushBytes) return;
  CommitLogAhead(dos, log, ahead, where);
  (void)dos.StartWriteback(users.file.handle, ahead.pushedTo, reached - ahead.pushedTo);
  ahead.pushedTo = reached;
  ahead.changedSince = false;
}

}  // namespace wendlo
