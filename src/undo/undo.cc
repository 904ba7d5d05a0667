#include "undo/undo.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_set>
#include <vector>

#include "companions/report_text.h"
#include "env/sharing_policy.h"
#include "platform/interrupt.h"
#include "platform/record_file.h"
#include "board/identity.h"
#include "board/record_identity.h"
#include "board/record_window.h"
#include "board/user_file.h"
#include "board/user_record.h"
#include "toolkit/activity_log.h"
#include "undo/log_history.h"
#include "undo/run_log.h"

namespace wendlo {
namespace {

// The user file's name as the C string the messages take (a literal: ended by its NUL).
constexpr const char* kUsers = kUserFileName.data();
// The board's current log, which an undo writes to (a literal, as kUsers).
constexpr const char* kLog = kLogFileName.data();
// The CSV's columns for a run's grants.
constexpr const char* kGrantColumns = "record,user_name,action";
// The log's name is looked at once every so many grants, as the run looks once a window.
constexpr uint64_t kGrantsPerLogCheck = 64;
constexpr WindowPlaces kUndoPlaces{"Undo.Lock", "Undo.Read", "Undo.Unlock"};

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

// What is known of the chosen log once it has been read through: its runs, how each was
// taken back (by the undos in it and in the newer files of its history), and the run the
// command line asks for.
struct Survey {
  LogScan scan;
  UndoIndex undos;
  size_t last = 0;        // the latest wendlo run that gave a flag: `last`
  bool ordinals = false;  // two runs started in one second are among its runs
  LoggedRun lastRun;
  size_t number = 0;      // the run asked for by its number
  LoggedRun numbered;
  size_t stampMatches = 0, stampFirst = 0;  // the wendlo runs started at the stamp asked for
  LoggedRun stamped;
};

// How the command line names a run.
struct WhichRun {
  enum Kind : uint8_t { kLast, kNumber, kStamp } kind = kLast;
  size_t number = 0;
  std::string stamp;
  int ordinal = 0;  // 0: any run of that second
};

// Reads the chosen file and the newer ones of its history. False with the failure told on
// `err`, and `code` the exit code.
bool SurveyLog(LogHistory& history, const WhichRun& which, Survey& survey, std::FILE* err, int& code) {
  const auto failed = [&](const HistoryFile& file, const DosStatus& s) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", Glyphs(file.name).c_str(), s.reason.c_str());
    code = s.error != 0 ? s.error : 1;
    return false;
  };
  for (size_t i = history.chosen + 1; i < history.files.size(); ++i) {
    const LogScan newer = ScanRuns(*history.files[i].bytes, [&](size_t n, const LoggedRun& run) {
      if (run.undo) survey.undos.Add(i, n, run);
    });
    if (!newer.failure.ok()) return failed(history.files[i], newer.failure);
  }
  survey.scan = ScanRuns(*history.files[history.chosen].bytes, [&](size_t n, const LoggedRun& run) {
    if (which.kind == WhichRun::kNumber && n == which.number) {
      survey.number = n;
      survey.numbered = run;
    }
    if (run.undo) {
      survey.undos.Add(history.chosen, n, run);
      return;
    }
    if (run.lines > 0) {
      survey.last = n;
      survey.lastRun = run;
    }
    survey.ordinals = survey.ordinals || run.ordinal > 1;
    if (which.kind == WhichRun::kStamp && run.stamp == which.stamp && (which.ordinal == 0 || run.ordinal == which.ordinal)) {
      if (++survey.stampMatches == 1) {
        survey.stampFirst = n;
        survey.stamped = run;
      }
    }
  });
  if (!survey.scan.failure.ok()) return failed(history.files[history.chosen], survey.scan.failure);
  return true;
}

std::string TakenText(TakenBack taken, uint64_t left) {
  std::string text = TakenBackText(taken);
  if (taken == TakenBack::kInPart && left > 0) text += " (" + std::to_string(left) + " left)";
  return text;
}

int List(LogHistory& history, const std::string& logName, bool csv, std::FILE* out, std::FILE* err) {
  Survey survey;
  int code = 0;
  if (!SurveyLog(history, WhichRun{WhichRun::kNumber, 0, {}, 0}, survey, err, code)) return code;
  const size_t last = survey.last;
  // The start column holds " (2)" after the stamp when two runs started in one second.
  const int stampWidth = survey.ordinals ? 25 : 21;
  if (csv) {
    CsvHeader(out, "run,started,kind,flag,age,flags,ended,reason,taken_back,undoes,unread,last,left");
  } else if (survey.scan.runs == 0) {
    std::fprintf(out, "%s tells of no run.\n", Glyphs(logName).c_str());
  } else {
    std::fprintf(out, "  #  %-*s  Flag  Age  Flags  Ended\n", stampWidth, "Started");
  }
  const LogScan again = ScanRuns(*history.files[history.chosen].bytes, [&](size_t i, const LoggedRun& run) {
    const bool named = IsNamedRun(run);
    const std::string flag = run.flag != 0 ? std::string(1, run.flag) : "";
    const std::string age = run.age >= 0 ? std::to_string(run.age) : "";
    const std::string stamp = run.stamp + (run.ordinal > 1 ? " (" + std::to_string(run.ordinal) + ")" : "");
    uint64_t left = 0;
    const TakenBack taken = run.undo ? TakenBack::kNo : survey.undos.Of(run, history.chosen, i, left);
    if (csv) {
      std::fprintf(out, "%zu,%s,%s,%s,%s,%llu,%s,%s,%s,%s,%llu,%s,%llu\r\n", i, stamp.c_str(),
                   run.undo ? "undo" : "run", run.undo ? "" : flag.c_str(), run.undo ? "" : age.c_str(),
                   static_cast<unsigned long long>(run.lines), EndText(run), CsvField(Glyphs(run.reason)).c_str(),
                   run.undo ? "" : TakenBackText(taken), CsvField(Glyphs(run.undoes)).c_str(),
                   static_cast<unsigned long long>(run.unread), i == last ? "last" : "",
                   static_cast<unsigned long long>(run.undo ? run.left : left));
      return;
    }
    std::string unread;
    if (run.unread > 0) {
      unread = ", " + std::to_string(run.unread) + (run.unread == 1 ? " line" : " lines") + " unread";
    }
    if (run.undo) {
      const std::string leftText = run.left > 0 ? ", " + std::to_string(run.left) + " left" : "";
      std::fprintf(out, "%3zu  %-*s  undo of %s: %llu taken back%s, %s%s\n", i, stampWidth, run.stamp.c_str(),
                   Glyphs(run.undoes).c_str(), static_cast<unsigned long long>(run.lines), leftText.c_str(),
                   Ended(run).c_str(), unread.c_str());
      return;
    }
    std::string takenText = TakenText(taken, left);
    if (!takenText.empty()) takenText = ", " + takenText;
    // A run without its parameter lines (a bad command line) has none to show: said in
    // words at the end of its row.
    const std::string parameters =
        Padded(flag, 4) + "  " + std::string(age.size() < 3 ? 3 - age.size() : 0, ' ') + age;
    if (!named) unread += ", without its flag and age lines";
    std::fprintf(out, "%3zu  %-*s  %s  %5llu  %s%s%s%s\n", i, stampWidth, stamp.c_str(), parameters.c_str(),
                 static_cast<unsigned long long>(run.lines), Ended(run).c_str(), takenText.c_str(), unread.c_str(),
                 i == last ? "  <- last" : "");
  });
  if (!again.failure.ok()) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", Glyphs(logName).c_str(), again.failure.reason.c_str());
    return again.failure.error != 0 ? again.failure.error : 1;
  }
  if (survey.scan.skipped > 0 && !csv) {
    std::fprintf(
        out,
        "%llu line%s of the log could not be read as the program writes them and %s skipped.\n",
        static_cast<unsigned long long>(survey.scan.skipped), survey.scan.skipped == 1 ? "" : "s",
        survey.scan.skipped == 1 ? "was" : "were");
  }
  return 0;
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
  if (line.size() != kLogStampLength || !SplitStamp(line, s, t)) return false;
  stamp = std::string(s);
  return true;
}

bool ParseWhich(const std::string& which, WhichRun& run, std::string& error) {
  if (which == "last") {
    run.kind = WhichRun::kLast;
    return true;
  }
  bool digits = !which.empty() && which.size() < 10;
  for (const char c : which) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    run.kind = WhichRun::kNumber;
    run.number = std::stoul(which);
    return true;
  }
  run.kind = WhichRun::kStamp;
  if (AsStamp(which, run.stamp, run.ordinal)) return true;
  // Appended piece by piece: gcc 12 sees an overlap in the concatenation that is none.
  error = "\"";
  error += Glyphs(which);
  error += "\" names no run: give its number from the list, last, or its start as the list shows it, "
           "\"MM/DD/YYYY - HH:MM:SS\" (with its \" (2)\" when it has one)";
  return false;
}

// The run the command line names, from the survey; 0 with `error` set when none.
size_t Choose(const Survey& survey, const WhichRun& which, LoggedRun& run, std::string& error) {
  switch (which.kind) {
    case WhichRun::kLast:
      if (survey.last != 0) {
        run = survey.lastRun;
        return survey.last;
      }
      error = "the log tells of no run of wendlo that gave a flag";
      return 0;
    case WhichRun::kNumber:
      if (survey.number != 0) {
        run = survey.numbered;
        return survey.number;
      }
      error = "the log has no run " + std::to_string(which.number) + " (it tells of " +
              std::to_string(survey.scan.runs) + ")";
      return 0;
    case WhichRun::kStamp: break;
  }
  // A stamp names the first run of its second, as the list shows it; " (2)" the second.
  if (survey.stampMatches > 0) {
    run = survey.stamped;
    return survey.stampFirst;
  }
  error = "the log has no run started at " + which.stamp +
          (which.ordinal > 1 ? " (" + std::to_string(which.ordinal) + ")" : "");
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

// The run taken back, and what its history says of it.
struct ChosenRun {
  size_t number = 0;  // in the chosen file
  LoggedRun run;
  RunGrants grants;
  std::unordered_set<uint64_t> later;  // its grants that a later run gave again
};

// The run the command line names, read from the history with its grants: -1 when it is
// there to take back, else the exit code, what there is to say said.
int Prepare(LogHistory& history, const UndoOptions& options, const WhichRun& which, ChosenRun& chosen,
            std::FILE* out, std::FILE* err) {
  Survey survey;
  int code = 0;
  if (!SurveyLog(history, which, survey, err, code)) return code;
  std::string error;
  chosen.number = Choose(survey, which, chosen.run, error);
  if (chosen.number == 0) {
    std::fprintf(err, "wendlo-undo: %s\n", error.c_str());
    return 1;
  }
  const LoggedRun& run = chosen.run;
  if (run.undo) {
    std::fprintf(err, "wendlo-undo: run %zu is an undo (of %s), which cannot itself be taken back\n",
                 chosen.number, Glyphs(run.undoes).c_str());
    return 1;
  }
  // Nothing to do: said in a sentence; the CSV is its header and no row, the sentence on
  // standard error, so that a spreadsheet's file stays a CSV.
  uint64_t left = 0;
  const bool takenBack = survey.undos.Of(run, history.chosen, chosen.number, left) == TakenBack::kWholly;
  if (run.lines == 0 || takenBack) {
    const std::string what = std::to_string(chosen.number) + " (" +
                             (run.lines == 0 ? RunDescription(run) : RunName(run)) + ") " +
                             (run.lines == 0 ? "gave no flag that the log tells of" : "was taken back already") +
                             ": nothing to do.";
    if (options.csv) {
      CsvHeader(out, kGrantColumns);
      std::fprintf(err, "wendlo-undo: run %s\n", what.c_str());
    } else {
      std::fprintf(out, "Run %s\n", what.c_str());
    }
    return 0;
  }
  DosStatus failed;
  std::string file;
  if (!ReadRunHistory(history, run, chosen.grants, chosen.later, failed, file)) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", Glyphs(file).c_str(), failed.reason.c_str());
    return failed.error != 0 ? failed.error : 1;
  }
  // Read once more: a log changed in place while it was read (a line taken out, a read
  // that met half of each version) tells of the run otherwise now.
  Survey again;
  if (!SurveyLog(history, which, again, err, code)) return code;
  LoggedRun now;
  if (Choose(again, which, now, error) != chosen.number || now.offset != run.offset || now.lines != run.lines ||
      now.unread != run.unread || now.end != run.end || RunName(now) != RunName(run)) {
    std::fprintf(err, "wendlo-undo: %s: read: the log changed while it was read: run %zu is not as it was\n",
                 Glyphs(history.files[history.chosen].name).c_str(), chosen.number);
    return kDiskReadError;
  }
  return -1;
}

// Read-only: what taking the run back would do.
int Show(Dos& dos, const ChosenRun& chosen, const UndoOptions& o, std::FILE* out, std::FILE* err) {
  DosHandle users = -1;
  const DosStatus opened = dos.Open(kUsers, kOpenReadDenyNone, users);
  if (!opened.ok()) {
    std::fprintf(err, "wendlo-undo: USER.LST: cannot be read: %s\n", opened.reason.c_str());
    return opened.error != 0 ? opened.error : 1;
  }
  if (o.csv) CsvHeader(out, kGrantColumns);
  Tally tally;
  DosStatus failed;
  for (const RunGrant& grant : chosen.grants.grants) {
    const GrantLine g = chosen.grants.Line(grant);
    if (chosen.later.count(GrantKey(g.record, g.flag)) != 0) {
      tally.Add(Outcome::kGivenAgain);
      Row(out, o.csv, g, Outcome::kGivenAgain, false);
      continue;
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
      break;
    }
    tally.Add(outcome);
    Row(out, o.csv, g, outcome, false);
  }
  (void)dos.Close(users);
  if (!failed.ok()) {
    std::fprintf(err, "wendlo-undo: %s: read: %s\n", kUsers, failed.reason.c_str());
    return failed.error != 0 ? failed.error : 1;
  }
  if (!o.csv) Summary(out, chosen.number, chosen.run, tally, false);
  return 0;
}

struct Apply {
  Dos& dos;
  Console& console;
  const ChosenRun& chosen;  // read once the user file is held
  const UndoOptions& options;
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

  Apply(Dos& d, Console& c, const ChosenRun& r, const UndoOptions& o, std::FILE* f, std::FILE* e)
      : dos(d), console(c), chosen(r), options(o), out(f), err(e) {}

  bool GivenAgain(uint32_t record, char flag) const { return chosen.later.count(GrantKey(record, flag)) != 0; }

  // A grant to take back; its name and stamp are the run's grants' (`chosen.grants`).
  struct Pending {
    uint32_t record;
    char flag;
    int age;
    std::string_view name, stamp;
    GrantLine Line() const { return GrantLine{name, record, flag, age, stamp}; }
    std::string_view Name() const { return name; }
    std::string_view Stamp() const { return stamp; }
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
    batch.push_back(Pending{g.record, g.flag, g.age, g.name, g.stamp});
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
    if (count == 0) {
      for (const Pending& p : batch) Tell(p, GivenAgain(p.record, p.flag) ? Outcome::kGivenAgain : Outcome::kMissing);
      batch.clear();
      return;
    }
    const bool lock = sharing.LockRecords && !users.lockless;
    UndoWorker worker{*this, nullptr};
    if (!lock || TryLockRecords(dos, users, first, count, kUndoPlaces.lock)) {
      WorkLockedWindow(dos, users, first, count, lock, false, window.data(), kUndoPlaces, worker);
    } else {
      // Another program holds part of the window: record by record, each waited for.
      for (const Pending& p : batch) {
        if (p.record >= records) {
          Tell(p, GivenAgain(p.record, p.flag) ? Outcome::kGivenAgain : Outcome::kMissing);
          continue;
        }
        worker.alone = &p;
        WorkRecordAlone(dos, users, p.record, lock, window.data(), kUndoPlaces, worker);
      }
    }
    batch.clear();
  }

  // The undo's part in the window protocol (board/record_window.h): each grant of the
  // batch taken back in the records read, or told missing past them.
  struct UndoWorker {
    Apply& apply;
    const Pending* alone;  // the grant of the record read alone
    void Hold() {}
    void Release() {}
    void Wait() {}
    void BeforeRead() {}
    void AfterRead() {}
    bool Records(UserRecord* records, uint32_t first, uint32_t n) {
      for (const Pending& p : apply.batch) {
        if (p.record - first < n) {
          apply.TakeBackIn(records[p.record - first], p);
        } else {
          apply.Tell(p, apply.GivenAgain(p.record, p.flag) ? Outcome::kGivenAgain : Outcome::kMissing);
        }
      }
      return false;
    }
    bool Record(UserRecord& record, uint32_t) {
      apply.TakeBackIn(record, *alone);
      return false;
    }
  };

  // A grant left, its record no longer the user's or gone, has its line too: a later undo
  // of the run may take back what is still there once the right file is back.
  void Tell(const Pending& p, Outcome outcome) {
    if (outcome == Outcome::kChanged || outcome == Outcome::kMissing) {
      LogText& line = StartLogLine(dos, log);
      AppendLeftText(line, p.name, p.record, p.flag, outcome == Outcome::kChanged ? kLeftChanged : kLeftMissing);
      WriteLogLine(dos, log);
    }
    tally.Add(outcome);
    Row(out, options.csv, p.Line(), outcome, true);
  }

  // One grant, its record read and held: its bit cleared and its line logged when the
  // record still has the logged name and the flag, and no later run gave it again.
  void TakeBackIn(UserRecord& record, const Pending& p) {
    if (GivenAgain(p.record, p.flag)) return Tell(p, Outcome::kGivenAgain);
    Outcome outcome = Judge(record, p.Line());
    if (outcome == Outcome::kTakeBack) {
      // The bit is cleared only while the record holds the user read, as the run sets it,
      // and its line follows at once: nothing that can fail stands between the write and
      // the line, and a line that cannot be written puts the flag back.
      const RecordBit bit{p.record, ArFlagByteOffset(p.flag), ArFlagMask(p.flag), false};
      const BitChanged changed = ChangeJudgedBit(
          dos, users, record, bit, "Undo.Length", "Undo.Write", false,
          [&](BitChanged) {
            RemoveArFlag(record, p.flag);
            LogText& line = StartLogLine(dos, log);
            AppendLogged(line, UserName(record));
            AppendTakenBackText(line, {}, p.record, p.flag);
            return TryWriteLogLine(dos, log);
          },
          [&](const DosStatus& restored) {
            GrantArFlag(record, p.flag);
            if (!restored.ok()) {
              std::fprintf(err, "wendlo-undo: flag %c of record %u was cleared without its line and could not be set again: %s\n",
                           p.flag, p.record, restored.reason.c_str());
            }
            StopLogLine(log);
          });
      if (changed == BitChanged::kNotHeld || changed == BitChanged::kUndone) {
        // Another user came in since the record was read under its lock: the undo cannot
        // say it is done.
        changedUnder.Add(p.record);
        return Tell(p, Outcome::kChanged);
      }
      if (changed == BitChanged::kAlready) return Tell(p, Outcome::kWithout);
      takenBack.push_back(p.record);
      takenFlag = p.flag;
    }
    Tell(p, outcome);
  }

  // Before the undo may say it is done: every record it cleared a flag of is read back,
  // and must lack the flag, and no record may have held another user at its clear. One
  // that holds the flag lost the change (a backup copied over the file, another
  // program's stale copy of the record, a store that never reached the file): runtime
  // error 100.
  void VerifyTakenBack() {
    ReadBack readBack;  // the records found holding another user, or the flag
    // The records cleared, with the users their grant lines name (in the order they were
    // cleared), in blocks of a window: they lie close together.
    std::vector<Pending> block;
    const auto check = [&] { readBack.Check(dos, users, block, window.data(), takenFlag, false, "Undo.Verify"); };
    size_t next = 0;
    for (const RunGrant& g : chosen.grants.grants) {
      if (next == takenBack.size()) break;
      if (g.record != takenBack[next]) continue;
      ++next;
      if (EndsBlock(block, g.record, kRecordWindow)) check();
      block.push_back(Pending{g.record, g.flag, g.age, g.name, chosen.grants.stamps[g.stamp]});
    }
    check();
    std::string reason;
    const std::string& name = users.file.name;
    changedUnder.AddTo(reason, name, "undo", "held another user when its flag was to be taken back",
                       "held other users when their flags were to be taken back");
    readBack.others.AddTo(reason, name, "undo", "holds another user now than the one the flag was taken back from",
                 "hold other users now than those the flags were taken back from");
    readBack.unchanged.AddTo(reason, name, "undo", "holds the flag this undo took back", "hold the flag this undo took back");
    if (reason.empty()) return;
    StopWithError(RuntimeError{kDiskReadError, "Undo.Verify", users.file.name, "verify", reason});
  }

  // The log's name found leading to the user file (a link made during the undo, not
  // followed): the start's refusal, after the reason and "Halted!" in the log held.
  [[noreturn]] void RefuseJoinedLog() {
    std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                      "the link was made during the undo: its lines stayed in the log it had open, "
                      "none went into %s\n", kLog, kUsers, kUsers);
    HaltLog(dos, log, std::string(kLog) + " and " + kUsers + " are the same file!");
    StopOrderly(1);
  }

  // Held to the undo's end, before any log is read: a run or another undo of this board,
  // whichever log it writes, keeps this one out, or this one it.
  void Hold() {
    sharing = ShareOptional(console, dos);
    if (sharing.LockRecords) {
      exclusion.name = kUsers;
      HoldExclusion(dos, exclusion, "Undo.Hold");
    }
  }

  // The lines go into the board's current log, whichever log told of the run.
  void Body() {
    BindLog(log, std::string(kLog), kUndoLogTag, Identity::Version);
    if (exclusion.isOpen) KeepApart(dos, log, exclusion.handle);
    DosHandle probe = -1;
    if (const DosStatus there = dos.Open(kLog, kOpenReadDenyNone, probe); there.ok()) {
      (void)dos.Close(probe);
    } else if (there.error == kFileNotFound) {
      // Rotated away, and no run since: made as a run makes it, with the run's header
      // (the board's log, whichever program began it).
      LogFile fresh;
      BindLog(fresh, std::string(kLog), kRunLogTag, Identity::Version);
      fresh.follower.apart = log.follower.apart;
      CreateLog(console, dos, fresh);
    }
    OpenLog(console, dos, log, UndoStartNote(RunName(chosen.run)));
    if (LogJoined(log)) {
      std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                        "nothing was written to either\n", kLog, kUsers);
      StopOrderly(1);
    }
    EndOpeningLines(log);
    BindRecordFile(users, kUsers, kUserRecordSize);
    OpenRecordFile(dos, users, sharing.FileOpenMode, "Undo.Open");
    // Kept to the end, after the file is closed: the log's name is never followed to it.
    KeepApart(dos, log, users.file.handle);
    // Joined by a link since the look by name: no bit goes into the log's text.
    if (dos.SameOpenFile(users.file.handle, log.file.handle)) {
      log.file.isOpen = false;
      (void)dos.Close(log.file.handle);
      std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                        "nothing more was written\n", kLog, kUsers);
      StopOrderly(1);
    }
    if (options.csv) CsvHeader(out, kGrantColumns);
    for (const RunGrant& g : chosen.grants.grants) Queue(chosen.grants.Line(g));
    Flush();
    CheckCall(dos.SameFile(users.file.handle, users.file.name), users.file, "check", "Undo.Check");
    CheckCall(dos.Commit(users.file.handle), users.file, "commit", "Undo.Commit");
    (void)CheckNotShorter(dos, users, longest, "Undo.Size");
    VerifyTakenBack();
    CloseRecordFile(dos, users, "Undo.Close");
    if (!FinishLog(dos, log)) RefuseJoinedLog();
    if (!options.csv) Summary(out, chosen.number, chosen.run, tally, true);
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

namespace {

int ListOrUndo(Dos& dos, Console& console, const UndoOptions& options, std::FILE* out, std::FILE* err,
               RunEnding& ending) {
  // A log that is the user file (a link of either kind) is no log: nothing is read as
  // one, or written to either.
  for (const std::string_view name : {std::string_view(options.log), kDefaultLogName}) {
    if (!dos.SameNamedFile(name, kUsers)) continue;
    std::fprintf(err, "wendlo-undo: %s and %s are one file (a link leads from one to the other); "
                      "nothing was done\n", Glyphs(name).c_str(), kUsers);
    return 1;
  }
  LogHistory history(dos);
  std::string failedName;
  if (const DosStatus opened = history.Open(options.log, kDefaultLogName, failedName); !opened.ok()) {
    std::fprintf(err, "wendlo-undo: %s: cannot be read: %s\n", Glyphs(failedName).c_str(), opened.reason.c_str());
    return opened.error == kFileNotFound || opened.error == 0 ? 1 : opened.error;
  }
  if (options.run.empty()) return List(history, options.log, options.csv, out, err);
  WhichRun which;
  std::string error;
  if (!ParseWhich(options.run, which, error)) {
    std::fprintf(err, "wendlo-undo: %s\n", error.c_str());
    return 1;
  }
  ChosenRun chosen;
  if (!options.apply) {
    const int code = Prepare(history, options, which, chosen, out, err);
    return code >= 0 ? code : Show(dos, chosen, options, out, err);
  }
  // The apply reads the history only once it holds the user file: a run that starts and
  // ends before then is in what it reads; none can start after.
  Apply apply(dos, console, chosen, options, out, err);
  Stop stop;
  int code = 0;
  if (!Guarded(stop, [&] { apply.Hold(); })) {
    code = apply.Ending(stop, ending);
  } else if (code = Prepare(history, options, which, chosen, out, err); code < 0) {
    code = Guarded(stop, [&] { apply.Body(); }) ? 0 : apply.Ending(stop, ending);
  }
  ReleaseExclusion(dos, apply.exclusion);
  for (const std::string& line : LastWords("wendlo-undo", ending)) std::fprintf(err, "%s\n", line.c_str());
  return code;
}

}  // namespace

int RunUndo(Dos& dos, Console& console, const UndoOptions& options, std::FILE* out, std::FILE* err,
            RunEnding& ending) {
#if defined(__cpp_exceptions)
  try {
    return ListOrUndo(dos, console, options, out, err, ending);
  } catch (const std::bad_alloc&) {
    // Out of memory outside an apply (the list, a dry run): runtime error 8, as in the
    // run; an apply's is its own stop, with its log lines.
    std::fprintf(err, "wendlo-undo: runtime error %d at Memory: out of memory\n", kNotEnoughMemory);
    return kNotEnoughMemory;
  }
#else
  return ListOrUndo(dos, console, options, out, err, ending);
#endif
}

}  // namespace wendlo
