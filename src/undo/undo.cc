#include "undo/undo.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "companions/report_text.h"
#include "env/sharing_policy.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"
#include "board/identity.h"
#include "board/record_identity.h"
#include "board/user_record.h"
#include "toolkit/activity_log.h"
#include "undo/run_log.h"

namespace wendlo {
namespace {

// The user file's name as the C string the messages take (a literal: ended by its NUL).
constexpr const char* kUsers = kUserFileName.data();
// The CSV's columns for a run's grants.
constexpr const char* kGrantColumns = "record,user_name,action";
// The log's name is looked at once every so many grants, as the run looks once a window.
constexpr uint64_t kGrantsPerLogCheck = 64;

const char* EndText(const LoggedRun& run) {
  switch (run.end) {
    case RunEnd::kFinished: return kFinishedWhat.data();
    case RunEnd::kHalted: return kHaltedWhat.data();
    case RunEnd::kCutOff: break;
  }
  return "cut off";
}

const char* TakenBackText(TakenBack t) {
  switch (t) {
    case TakenBack::kWholly: return "taken back";
    case TakenBack::kInPart: return "taken back in part";
    case TakenBack::kNo: break;
  }
  return "";
}

std::string Ended(const LoggedRun& run) {
  std::string text = EndText(run);
  if (run.end == RunEnd::kHalted && !run.reason.empty()) text += " (" + Glyphs(run.reason) + ")";
  return text;
}

// The run `last` names: the latest wendlo run that gave a flag; 0 when none did.
size_t LastRun(const LogRuns& log) {
  for (size_t i = log.runs.size(); i > 0; --i) {
    if (!log.runs[i - 1].undo && log.runs[i - 1].lines > 0) return i;
  }
  return 0;
}

void List(const LogRuns& log, const std::string& logName, bool csv, std::FILE* out) {
  const size_t last = LastRun(log);
  // The start column holds " (2)" after the stamp when two runs started in one second.
  const bool ordinals =
      std::any_of(log.runs.begin(), log.runs.end(), [](const LoggedRun& run) { return run.ordinal > 1; });
  const int stampWidth = ordinals ? 25 : 21;
  if (csv) {
    CsvHeader(out, "run,started,kind,flag,age,flags,ended,reason,taken_back,undoes,unread,last");
  } else if (log.runs.empty()) {
    std::fprintf(out, "%s tells of no run.\n", Glyphs(logName).c_str());
  } else {
    std::fprintf(out, "  #  %-*s  Flag  Age  Flags  Ended\n", stampWidth, "Started");
  }
  for (size_t i = 0; i < log.runs.size(); ++i) {
    const LoggedRun& run = log.runs[i];
    const bool named = run.flag != 0 && run.age >= 0;
    const std::string flag = run.flag != 0 ? std::string(1, run.flag) : "";
    const std::string age = run.age >= 0 ? std::to_string(run.age) : "";
    const std::string stamp = run.stamp + (run.ordinal > 1 ? " (" + std::to_string(run.ordinal) + ")" : "");
    if (csv) {
      std::fprintf(out, "%zu,%s,%s,%s,%s,%llu,%s,%s,%s,%s,%llu,%s\r\n", i + 1, stamp.c_str(),
                   run.undo ? "undo" : "run", run.undo ? "" : flag.c_str(), run.undo ? "" : age.c_str(),
                   static_cast<unsigned long long>(run.lines), EndText(run), CsvField(Glyphs(run.reason)).c_str(),
                   run.undo ? "" : TakenBackText(run.takenBack), CsvField(Glyphs(run.undoes)).c_str(),
                   static_cast<unsigned long long>(run.unread), i + 1 == last ? "last" : "");
      continue;
    }
    std::string unread;
    if (run.unread > 0) {
      unread = ", " + std::to_string(run.unread) + (run.unread == 1 ? " line" : " lines") + " unread";
    }
    if (run.undo) {
      std::fprintf(out, "%3zu  %-*s  undo of %s: %llu taken back, %s%s\n", i + 1, stampWidth, run.stamp.c_str(),
                   Glyphs(run.undoes).c_str(), static_cast<unsigned long long>(run.lines), Ended(run).c_str(),
                   unread.c_str());
      continue;
    }
    std::string taken = TakenBackText(run.takenBack);
    if (!taken.empty()) taken = ", " + taken;
    // A run without its parameter lines (a bad command line) has none to show: said in
    // words at the end of its row.
    const std::string parameters =
        Padded(flag, 4) + "  " + std::string(age.size() < 3 ? 3 - age.size() : 0, ' ') + age;
    if (!named) unread += ", without its flag and age lines";
    std::fprintf(out, "%3zu  %-*s  %s  %5llu  %s%s%s%s\n", i + 1, stampWidth, stamp.c_str(), parameters.c_str(),
                 static_cast<unsigned long long>(run.lines), Ended(run).c_str(), taken.c_str(), unread.c_str(),
                 i + 1 == last ? "  <- last" : "");
  }
  if (log.skipped > 0 && !csv) {
    std::fprintf(
        out,
        "%llu line%s of the log could not be read as the program writes them and %s skipped.\n",
        static_cast<unsigned long long>(log.skipped), log.skipped == 1 ? "" : "s",
        log.skipped == 1 ? "was" : "were");
  }
}

// "12/23/2026 15:53:55" or "12/23/2026 - 15:53:55" as a log's stamp, and the ordinal
// after it as the list shows it, " (2)"; 1 without.
bool AsStamp(std::string_view text, std::string& stamp, int& ordinal) {
  std::string line(text);
  ordinal = 1;
  if (const size_t open = line.rfind(" ("); open != std::string::npos && line.back() == ')') {
    const std::string digits = line.substr(open + 2, line.size() - open - 3);
    if (digits.empty() || digits.size() > 4 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    ordinal = std::stoi(digits);
    line.resize(open);
  }
  std::string_view s, t;
  if (line.size() == 19 && line[10] == ' ') line.insert(10, " -");
  line += " - ";
  if (!SplitStamp(line, s, t)) return false;
  stamp = std::string(s);
  return true;
}

// The run the command line names; 0 with `error` set when none.
size_t Choose(const LogRuns& log, const std::string& which, std::string& error) {
  if (which == "last") {
    if (const size_t last = LastRun(log); last != 0) return last;
    error = "the log tells of no run of wendlo that gave a flag";
    return 0;
  }
  bool digits = !which.empty() && which.size() < 10;
  for (const char c : which) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    const size_t n = std::stoul(which);
    if (n >= 1 && n <= log.runs.size()) return n;
    error = "the log has no run " + which + " (it tells of " + std::to_string(log.runs.size()) + ")";
    return 0;
  }
  std::string stamp;
  int ordinal = 1;
  if (!AsStamp(which, stamp, ordinal)) {
    error = "\"" + Glyphs(which) +
            "\" names no run: give its number from the list, last, or its start as the list shows it, "
            "\"MM/DD/YYYY - HH:MM:SS\" (with its \" (2)\" when it has one)";
    return 0;
  }
  // A stamp names the first run of its second, as the list shows it; " (2)" the second.
  for (size_t i = 0; i < log.runs.size(); ++i) {
    if (log.runs[i].stamp == stamp && !log.runs[i].undo && log.runs[i].ordinal == ordinal) return i + 1;
  }
  error = "the log has no run started at " + stamp + (ordinal > 1 ? " (" + std::to_string(ordinal) + ")" : "");
  return 0;
}

enum class Outcome : uint8_t { kTakeBack, kWithout, kChanged, kMissing, kGivenAgain };

const char* OutcomeText(Outcome o, bool applied) {
  switch (o) {
    case Outcome::kTakeBack: return applied ? "taken back" : "would take back";
    case Outcome::kWithout: return "already without the flag";
    case Outcome::kChanged: return "record changed";
    case Outcome::kMissing: return "record missing";
    case Outcome::kGivenAgain: return "given again by a later run";
  }
  return "";
}

struct Tally {
  uint64_t counts[5] = {};
  void Add(Outcome o) { ++counts[static_cast<int>(o)]; }
};

void Row(std::FILE* out, bool csv, const GrantLine& g, Outcome o, bool applied) {
  const std::string name = Glyphs(g.name);
  if (csv) {
    std::fprintf(out, "%u,%s,%s\r\n", g.record, CsvField(name).c_str(), OutcomeText(o, applied));
  } else {
    std::fprintf(out, "%7u  %s  %s\n", g.record, Padded(name, 36).c_str(), OutcomeText(o, applied));
  }
}

void Summary(std::FILE* out, size_t number, const LoggedRun& run, const Tally& t, bool applied) {
  const auto records = [](uint64_t n, const char* what) {
    return std::to_string(n) + (n == 1 ? " record " : " records ") + what;
  };
  std::fprintf(
      out,
      "\nRun %zu (%s): %llu %s, %llu already without the flag, %s, %s, %llu given again by a later run.\n",
      number, RunName(run).c_str(), static_cast<unsigned long long>(t.counts[0]),
      applied ? "taken back" : "would be taken back", static_cast<unsigned long long>(t.counts[1]),
      records(t.counts[2], "changed").c_str(), records(t.counts[3], "missing").c_str(),
      static_cast<unsigned long long>(t.counts[4]));
  if (run.unread > 0) {
    std::fprintf(out,
                 "%llu line%s of the run could not be read: a grant among them stays, and the run is "
                 "taken back in part at most.\n",
                 static_cast<unsigned long long>(run.unread), run.unread == 1 ? "" : "s");
  }
}

// What taking the grant back finds in `record` (read whole): the user the line names
// (the logged name, and a birth date that gives the logged age on the line's date), with
// or without the flag.
Outcome Judge(const UserRecord& record, const GrantLine& g) {
  if (!HoldsLoggedUser(record, g.name, g.age, g.stamp)) return Outcome::kChanged;
  return HasArFlag(record, g.flag) ? Outcome::kTakeBack : Outcome::kWithout;
}

// Read-only: what taking the run back would do.
int Show(Dos& dos, DosHandle logHandle, size_t number, const LoggedRun& run, const UndoOptions& o,
         const std::unordered_set<uint64_t>& later, std::FILE* out, std::FILE* err) {
  DosHandle users = -1;
  const DosStatus opened = dos.Open(kUsers, kOpenReadDenyNone, users);
  if (!opened.ok()) {
    std::fprintf(err, "wendlo-undo: USER.LST: cannot be read: %s\n", opened.reason.c_str());
    return opened.error != 0 ? opened.error : 1;
  }
  if (o.csv) CsvHeader(out, kGrantColumns);
  Tally tally;
  DosStatus failed;
  const bool read = ForEachGrant(dos, logHandle, run, failed, [&](const GrantLine& g) {
    if (!failed.ok()) return;
    if (later.count(GrantKey(g.record, g.flag)) != 0) {
      tally.Add(Outcome::kGivenAgain);
      Row(out, o.csv, g, Outcome::kGivenAgain, false);
      return;
    }
    uint64_t length = 0;
    UserRecord record{};
    size_t got = 0;
    DosStatus s = dos.Length(users, length);
    Outcome outcome = Outcome::kMissing;
    if (s.ok() && length >= (uint64_t{g.record} + 1) * kUserRecordSize) {
      s = dos.Seek(users, uint64_t{g.record} * kUserRecordSize);
      if (s.ok()) s = dos.Read(users, record.data(), record.size(), got);
      if (s.ok() && got == record.size()) outcome = Judge(record, g);
    }
    if (!s.ok()) {
      failed = s;
      return;
    }
    tally.Add(outcome);
    Row(out, o.csv, g, outcome, false);
  });
  (void)dos.Close(users);
  if (!read || !failed.ok()) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", Glyphs(o.log).c_str(), failed.reason.c_str());
    return failed.error != 0 ? failed.error : 1;
  }
  if (!o.csv) Summary(out, number, run, tally, false);
  return 0;
}

struct Apply {
  Dos& dos;
  Console& console;
  DosHandle logHandle;  // the log read back
  const LoggedRun& run;
  size_t number;
  const UndoOptions& options;
  const std::unordered_set<uint64_t>& later;  // grants a later run gave again
  std::FILE* out;
  std::FILE* err;
  LogFile log;
  RecordFile users;
  DosFile exclusion;  // the user file's handle that keeps runs and other undos out
  FileSharing sharing;
  Tally tally;
  uint64_t sinceLogCheck = 0;
  uint64_t longest = 0;  // the longest the user file has been at a look
  std::vector<uint32_t> takenBack;  // the records whose flag this undo cleared
  RecordList changedUnder;          // the records found holding another user at the clear
  char takenFlag = 0;

  Apply(Dos& d, Console& c, DosHandle h, const LoggedRun& r, size_t n, const UndoOptions& o,
        const std::unordered_set<uint64_t>& l, std::FILE* f, std::FILE* e)
      : dos(d), console(c), logHandle(h), run(r), number(n), options(o), later(l), out(f), err(e) {}

  // A grant to take back, its name kept: the log's line is gone once the next is read.
  struct Pending {
    uint32_t record;
    char flag;
    int age;
    std::string name, stamp;
    GrantLine Line() const { return GrantLine{name, record, flag, age, stamp}; }
  };
  std::vector<Pending> batch;  // grants whose records lie in one window of the file
  std::vector<UserRecord> window = std::vector<UserRecord>(kRecordWindow);

  // Grants are taken back a window at a time, as the run gives them: one look at the
  // length, one lock and one read for the window's records, then per grant its bit and
  // its log line.
  void Queue(const GrantLine& g) {
    if (!batch.empty() && (g.record < batch.front().record || g.record - batch.front().record >= kRecordWindow)) {
      Flush();
    }
    batch.push_back(Pending{g.record, g.flag, g.age, std::string(g.name), std::string(g.stamp)});
  }

  void Flush() {
    if (batch.empty()) return;
    TakeInterrupt(InterruptPoint::kBetweenRecords);
    sinceLogCheck += batch.size();
    if (sinceLogCheck >= kGrantsPerLogCheck) {
      if (!CheckLogName(dos, log)) RefuseJoinedLog();
      sinceLogCheck = 0;
    }
    // A file shorter than at an earlier look was cut or replaced under the undo.
    longest = CheckNotShorter(dos, users, longest, "Undo.Size");
    const uint64_t records = longest / users.recordSize;
    const uint32_t first = batch.front().record;
    uint32_t end = first;
    for (const Pending& p : batch) end = std::max(end, p.record + 1);
    const uint32_t count = first < records ? static_cast<uint32_t>(std::min<uint64_t>(end, records) - first) : 0;
    const bool lock = sharing.LockRecords && !users.lockless;
    if (count > 0 && lock && !TryLockRecords(dos, users, first, count, "Undo.Lock")) {
      // Another program holds part of the window: record by record, each waited for.
      for (const Pending& p : batch) TakeBackAlone(p, records);
      batch.clear();
      return;
    }
    if (count > 0) ReadRecords(dos, users, first, count, window.data(), "Undo.Read");
    for (const Pending& p : batch) {
      if (p.record - first < count) {
        TakeBackIn(window[p.record - first], p);
      } else {
        Tell(p, later.count(GrantKey(p.record, p.flag)) != 0 ? Outcome::kGivenAgain : Outcome::kMissing);
      }
    }
    if (count > 0 && lock && !users.lockless) UnlockRecords(dos, users, first, count, "Undo.Unlock");
    batch.clear();
  }

  void Tell(const Pending& p, Outcome outcome) {
    tally.Add(outcome);
    Row(out, options.csv, p.Line(), outcome, true);
  }

  // One grant, its record read and held: its bit cleared and its line logged when the
  // record still has the logged name and the flag, and no later run gave it again.
  void TakeBackIn(UserRecord& record, const Pending& p) {
    if (later.count(GrantKey(p.record, p.flag)) != 0) return Tell(p, Outcome::kGivenAgain);
    Outcome outcome = Judge(record, p.Line());
    if (outcome == Outcome::kTakeBack) {
      // The bit is cleared only while the record holds the user read, as the run sets it.
      HeldBytes held[2];
      HeldIdentity(record, uint64_t{p.record} * users.recordSize, held);
      const uint32_t flagByte = ArFlagByteOffset(p.flag);
      const BitChanged changed = ChangeRecordBits(dos, users, p.record, flagByte, ArFlagMask(p.flag), false, held,
                                                  "Undo.Length", "Undo.Write");
      if (changed == BitChanged::kNotHeld || changed == BitChanged::kUndone) {
        // Another user came in since the record was read under its lock: the undo cannot
        // say it is done.
        changedUnder.Add(p.record);
        return Tell(p, Outcome::kChanged);
      }
      if (changed == BitChanged::kAlready) return Tell(p, Outcome::kWithout);
      RemoveArFlag(record, p.flag);
      // Its line at once: nothing that can fail stands between the write and the line,
      // and a line that cannot be written puts the flag back.
      LogText& line = StartLogLine(dos, log);
      AppendLogged(line, UserName(record));
      AppendTakenBackText(line, {}, p.record, p.flag);
      if (!TryWriteLogLine(dos, log)) {
        GrantArFlag(record, p.flag);
        BitChanged back = BitChanged::kMade;
        const DosStatus restored =
            TryChangeRecordBits(dos, users, p.record, flagByte, ArFlagMask(p.flag), true, held, back);
        if (!restored.ok()) {
          std::fprintf(err, "wendlo-undo: flag %c of record %u was cleared without its line and could not be set again: %s\n",
                       p.flag, p.record, restored.reason.c_str());
        }
        StopLogLine(log);
      }
      takenBack.push_back(p.record);
      takenFlag = p.flag;
    }
    Tell(p, outcome);
  }

  // The record alone, as the run's record-by-record path locks it.
  void TakeBackAlone(const Pending& p, uint64_t records) {
    if (p.record >= records) {
      return Tell(p, later.count(GrantKey(p.record, p.flag)) != 0 ? Outcome::kGivenAgain : Outcome::kMissing);
    }
    const bool lock = sharing.LockRecords && !users.lockless;
    if (lock && !TryLockRecord(dos, users, p.record, "Undo.Lock")) LockRecord(dos, users, p.record, "Undo.Lock");
    UserRecord record;
    ReadRecords(dos, users, p.record, 1, record.data(), "Undo.Read");
    TakeBackIn(record, p);
    if (lock && !users.lockless) UnlockRecord(dos, users, p.record, "Undo.Unlock");
  }

  // Before the undo may say it is done: every record it cleared a flag of is read back,
  // and must lack the flag, and no record may have held another user at its clear. One
  // that holds the flag lost the change (a backup copied over the file, another
  // program's stale copy of the record, a store that never reached the file): runtime
  // error 100.
  void VerifyTakenBack() {
    RecordList holding, others;
    // The records cleared, with the users their grant lines name (read again from the
    // log, in the order they were cleared), in blocks of a window: they lie close together.
    std::vector<Pending> block;
    const auto check = [&] {
      if (block.empty()) return;
      TakeInterrupt(InterruptPoint::kBetweenRecords);
      const uint32_t first = block.front().record;
      ReadRecords(dos, users, first, block.back().record + 1 - first, window.data(), "Undo.Verify");
      for (const Pending& p : block) {
        const UserRecord& record = window[p.record - first];
        if (!HoldsLoggedUser(record, p.name, p.age, p.stamp)) {
          others.Add(p.record);
        } else if (HasArFlag(record, takenFlag)) {
          holding.Add(p.record);
        }
      }
      block.clear();
    };
    size_t next = 0;
    DosStatus failed;
    const bool read = ForEachGrant(dos, logHandle, run, failed, [&](const GrantLine& g) {
      if (next == takenBack.size() || g.record != takenBack[next]) return;
      ++next;
      if (!block.empty() && (g.record <= block.back().record || g.record - block.front().record >= kRecordWindow)) check();
      block.push_back(Pending{g.record, g.flag, g.age, std::string(g.name), std::string(g.stamp)});
    });
    if (!read) StopWithError(RuntimeError{failed.error, "Undo.Verify", options.log, "read", failed.reason});
    check();
    std::string reason;
    const std::string& name = users.file.name;
    changedUnder.AddTo(reason, name, "undo", "held another user when its flag was to be taken back",
                       "held other users when their flags were to be taken back");
    others.AddTo(reason, name, "undo", "holds another user now than the one the flag was taken back from",
                 "hold other users now than those the flags were taken back from");
    holding.AddTo(reason, name, "undo", "holds the flag this undo took back", "hold the flag this undo took back");
    if (reason.empty()) return;
    StopWithError(RuntimeError{kDiskReadError, "Undo.Verify", users.file.name, "verify", reason});
  }

  // The log's name found leading to the user file (a link made during the undo, not
  // followed): the start's refusal, after the reason and "Halted!" in the log held.
  [[noreturn]] void RefuseJoinedLog() {
    std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                      "the link was made during the undo: its lines stayed in the log it had open, "
                      "none went into %s\n", Glyphs(options.log).c_str(), kUsers, kUsers);
    HaltLog(dos, log, options.log + " and " + kUsers + " are the same file!");
    StopOrderly(1);
  }

  void Body() {
    sharing = ShareOptional(console, dos);
    // Held to the undo's end, before the log is opened: a run or another undo of this
    // board, whichever log it writes, keeps this one out, or this one it.
    if (sharing.LockRecords) {
      exclusion.name = kUsers;
      HoldExclusion(dos, exclusion, "Undo.Hold");
    }
    BindLog(log, options.log, kUndoLogTag, Identity::Version);
    if (exclusion.isOpen) log.apart = dos.IdentityOf(exclusion.handle);
    OpenLog(console, dos, log, UndoStartNote(RunName(run)));
    if (log.joined) {
      std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                        "nothing was written to either\n", Glyphs(options.log).c_str(), kUsers);
      StopOrderly(1);
    }
    EndOpeningLines(log);
    BindRecordFile(users, kUsers, kUserRecordSize);
    OpenRecordFile(dos, users, sharing.FileOpenMode, "Undo.Open");
    // Kept to the end, after the file is closed: the log's name is never followed to it.
    log.apart = dos.IdentityOf(users.file.handle);
    // Joined by a link since the look by name: no bit goes into the log's text.
    if (dos.SameOpenFile(users.file.handle, log.file.handle)) {
      log.file.isOpen = false;
      (void)dos.Close(log.file.handle);
      std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                        "nothing more was written\n", Glyphs(options.log).c_str(), kUsers);
      StopOrderly(1);
    }
    if (options.csv) CsvHeader(out, kGrantColumns);
    DosStatus failed;
    const bool read = ForEachGrant(dos, logHandle, run, failed, [&](const GrantLine& g) { Queue(g); });
    if (read) Flush();
    if (!read) {
      StopWithError(RuntimeError{failed.error, "Undo.LogRead", options.log, "read", failed.reason});
    }
    CheckCall(dos.SameFile(users.file.handle, users.file.name), users.file, "check", "Undo.Check");
    CheckCall(dos.Commit(users.file.handle), users.file, "commit", "Undo.Commit");
    (void)CheckNotShorter(dos, users, longest, "Undo.Size");
    VerifyTakenBack();
    CloseRecordFile(dos, users, "Undo.Close");
    if (!FinishLog(dos, log)) RefuseJoinedLog();
    if (!options.csv) Summary(out, number, run, tally, true);
  }

  int Ending(const Stop& stop, RunEnding& ending) {
    ReleaseRecordFile(dos, users);
    return EndStoppedRun(dos, log, stop, "Stopped", ending);
  }
};

}  // namespace

bool ParseUndoOptions(const std::vector<std::string_view>& args, UndoOptions& options,
                      std::string& error) {
  bool named = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--apply") {
      options.apply = true;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--log") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "--log needs the log file to read";
        return false;
      }
      options.log = std::string(args[++i]);
    } else if (arg.substr(0, 2) == "--" || named) {
      error = "unknown argument \"" + std::string(arg) + "\"";
      return false;
    } else if (arg.empty()) {
      // An empty word (a variable that held nothing) names no run: it never lists.
      error = "an empty word names no run: give its number from the list, last, or its start";
      return false;
    } else {
      options.run = std::string(arg);
      named = true;
    }
  }
  if (options.apply && !named) {
    error = "--apply needs the run to take back: its number from the list, or last";
    return false;
  }
  return true;
}

int RunUndo(Dos& dos, Console& console, const UndoOptions& options, std::FILE* out, std::FILE* err,
            RunEnding& ending) {
  const std::string logName = Glyphs(options.log);
  // A log that is the user file (a link of either kind) is no log: nothing is read as
  // one, or written to either.
  if (dos.SameNamedFile(options.log, kUsers)) {
    std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                      "nothing was done\n", logName.c_str(), kUsers);
    return 1;
  }
  DosHandle logHandle = -1;
  const DosStatus opened = dos.Open(options.log, kOpenReadDenyNone, logHandle);
  if (!opened.ok()) {
    std::fprintf(err, "wendlo-undo: %s: cannot be read: %s\n", logName.c_str(), opened.reason.c_str());
    return opened.error == kFileNotFound || opened.error == 0 ? 1 : opened.error;
  }
  const LogRuns log = ReadRuns(dos, logHandle);
  const auto finish = [&](int code) {
    (void)dos.Close(logHandle);
    return code;
  };
  if (!log.failure.ok()) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", logName.c_str(), log.failure.reason.c_str());
    return finish(log.failure.error);
  }
  if (options.run.empty()) {
    List(log, options.log, options.csv, out);
    return finish(0);
  }
  std::string error;
  const size_t number = Choose(log, options.run, error);
  if (number == 0) {
    std::fprintf(err, "wendlo-undo: %s\n", error.c_str());
    return finish(1);
  }
  const LoggedRun& run = log.runs[number - 1];
  if (run.undo) {
    std::fprintf(err,
                 "wendlo-undo: run %zu is an undo (of %s), which cannot itself be taken back\n",
                 number, Glyphs(run.undoes).c_str());
    return finish(1);
  }
  // Nothing to do: said in a sentence; the CSV is its header and no row, the sentence on
  // standard error, so that a spreadsheet's file stays a CSV.
  if (run.lines == 0 || run.takenBack == TakenBack::kWholly) {
    const std::string what = std::to_string(number) + " (" + (run.lines == 0 ? RunDescription(run) : RunName(run)) +
                             ") " + (run.lines == 0 ? "gave no flag that the log tells of" : "was taken back already") +
                             ": nothing to do.";
    if (options.csv) {
      CsvHeader(out, kGrantColumns);
      std::fprintf(err, "wendlo-undo: run %s\n", what.c_str());
    } else {
      std::fprintf(out, "Run %s\n", what.c_str());
    }
    return finish(0);
  }
  // The grants a later run gave again: in this log, and in the current one beside a
  // rotated log.
  std::unordered_set<uint64_t> later;
  DosStatus failed;
  bool read = LaterGrants(dos, logHandle, log, number, later, failed);
  if (read && options.log != kDefaultLogName) {
    DosHandle current = -1;
    if (dos.Open(kDefaultLogName, kOpenReadDenyNone, current).ok()) {
      LoggedRun first = run;
      first.ordinal = 1;
      read = OtherLogGrants(dos, current, RunName(first), later, failed);
      (void)dos.Close(current);
    }
  }
  if (!read) {
    std::fprintf(err, "wendlo-undo: read: %s\n", failed.reason.c_str());
    return finish(failed.error != 0 ? failed.error : 1);
  }
  if (!options.apply) return finish(Show(dos, logHandle, number, run, options, later, out, err));
  Apply apply(dos, console, logHandle, run, number, options, later, out, err);
  Stop stop;
  const int code = Guarded(stop, [&] { apply.Body(); }) ? 0 : apply.Ending(stop, ending);
  ReleaseExclusion(dos, apply.exclusion);
  for (const std::string& line : LastWords("wendlo-undo", ending)) std::fprintf(err, "%s\n", line.c_str());
  return finish(code);
}

}  // namespace wendlo
