#include "run/grant_read_back.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/number_text.h"
#include "platform/stop.h"
#include "board/record_window.h"
#include "board/user_file.h"
#include "toolkit/activity_log.h"
#include "toolkit/line_reader.h"
#include "toolkit/log_format.h"

namespace wendlo {
namespace {

// A grant of this run's, as its line in the log tells of it (its name at most a user
// name's length, as the log writes it).
struct LoggedGrant {
  uint32_t record;
  int age;
  uint8_t nameLength;
  char name[kUserNameCapacity + 1];
  char stamp[kLogStampLength];
  std::string_view Name() const { return std::string_view(name, nameLength); }
  std::string_view Stamp() const { return std::string_view(stamp, kLogStampLength - 3); }
};

}  // namespace

// Before the run may say it is done: the records this run gave a flag are read back, as
// the run's own grant lines in the log it holds name them (so that nothing is kept in
// memory per grant), and each must hold the flag and the user it was given to. A flag
// lost after the grant (a backup or another program's stale copy of the record written
// over it, a store past a cut end that never reached the file) is given again by the
// next run; a record that holds another user now keeps its bit, as the run can no longer
// tell it from one the file had. Either way, and for the records found holding another
// user at the store, this run ends with runtime error 100.
void VerifyGrants(RunState& run, const GrantTally& tally, UserRecord* window) {
  Dos& dos = run.dos;
  RecordFile& users = run.userFile;
  LogFile& log = run.logFile;
  const char flag = run.arguments.GrantFlag;
  ReadBack readBack;  // the records found holding another user, or lacking the flag
  std::vector<LoggedGrant> batch;  // grants whose records lie within one read
  // The run's grant lines found, each record once: the pass gives them in the order of the
  // records, so a line for a record not past the highest found so far is one written
  // again (after a look at the log), or another program's copy, and counts for nothing.
  uint64_t found = 0;
  uint32_t highest = 0;
  const auto check = [&] { readBack.Check(dos, users, batch, window, flag, true, "UserFilePass.Verify"); };
  LineReader lines(dos, log.file.handle, log.follower.runAt);
  std::string line;
  uint64_t offset = 0;
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    if (l.grant.flag != flag) continue;
    if (l.kind == LogLineKind::kGrant) {
      if (l.grant.record > highest) {
        ++found;
        highest = l.grant.record;
      }
      if (EndsBlock(batch, l.grant.record, kReadRecords)) check();
      LoggedGrant g{l.grant.record, l.grant.age, 0, {}, {}};
      // A name longer than a user name's is none the run wrote: it holds nobody.
      g.nameLength = static_cast<uint8_t>(std::min<size_t>(l.grant.name.size(), kUserNameCapacity + 1));
      std::memcpy(g.name, l.grant.name.data(), g.nameLength);
      std::memcpy(g.stamp, l.stamp.data(), std::min(l.stamp.size(), sizeof g.stamp));
      batch.push_back(g);
    } else if (l.kind == LogLineKind::kTakenBack && !batch.empty() && batch.back().record == l.grant.record) {
      batch.pop_back();  // the run's own bit went out again at once
    }
  }
  CheckCall(lines.failure, log.file, "read", "UserFilePass.Verify");
  check();
  // The log is written at its position on some hosts: back to its end.
  uint64_t end = 0;
  CheckCall(dos.Length(log.file.handle, end), log.file, "size", "UserFilePass.Verify");
  SeekDosFile(dos, log.file, end, "UserFilePass.Verify");
  std::string reason;
  const std::string& name = users.file.name;
  tally.changed.AddTo(reason, name, "run", "held another user when its flag was to be given",
                     "held other users when their flags were to be given");
  readBack.others.AddTo(reason, name, "run", "holds another user than the one given the flag",
               "hold other users than those given the flag");
  readBack.unchanged.AddTo(reason, name, "run", "lacks the flag this run gave", "lack the flag this run gave");
  if (found < tally.logged) {
    // The held file was cut or rewritten under the run: the records of the lines it no
    // longer has cannot be read back, and the run cannot say it is done.
    reason += std::string(reason.empty() ? "" : "; ") + log.file.name + " holds " +
              NumberText(static_cast<long long>(found)) + " of the run's " +
              NumberText(static_cast<long long>(tally.logged)) +
              " grant lines (cut or rewritten during the run): the records of the others could not be read back";
  }
  if (reason.empty()) return;
  StopWithError(RuntimeError{kDiskReadError, "UserFilePass.Verify", users.file.name, "verify", reason});
}

}  // namespace wendlo
