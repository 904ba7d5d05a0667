/*
 * Groups a log's classified lines into runs and answers what became of each run's grants. ScanRuns
 * passes over the log once, filling one LoggedRun at a time and handing it on with its number. The
 * text RunName makes is the key that joins a run to the undos that name it, so UndoIndex must have
 * been given the undos before it is asked about a run. ForEachGrant goes back to the offset the
 * scan stored and reads one run's grants again, while WalkRuns reads a whole log and places its
 * grants before, in or after a chosen run.
 */
#include "undo/run_log.h"

namespace wendlo {

// For the second run started in one second this gives "01/02/2026 - 01:00:00 (2), flag A, age 30".
// UndoIndex compares this text with what an undo's start line holds, so changing the format cuts
// runs off from the undos already logged.
std::string RunName(const LoggedRun& run) {
  std::string name = run.stamp;
  if (run.ordinal > 1) name += " (" + std::to_string(run.ordinal) + ")";
  name += ", flag ";
  name += run.flag != 0 ? run.flag : '?';
  name += ", age " + (run.age >= 0 ? std::to_string(run.age) : std::string("?"));
  return name;
}

std::string RunDescription(const LoggedRun& run) {
  if (IsNamedRun(run)) return RunName(run);
  std::string text = run.stamp;
  if (run.ordinal > 1) text += " (" + std::to_string(run.ordinal) + ")";
  return text + ", without its flag and age lines";
}

// Flag 0 and a negative age mean that line was not read. Such a run has no name an undo could be
// matched by.
bool IsNamedRun(const LoggedRun& run) { return !run.undo && run.flag != 0 && run.age >= 0; }

// Puts year, month and day before the time, so keys compare in time order: "01/02/2026 - 03:04:05"
// gives 20260102030405. A stamp that is too short gives 0, which sorts before real ones; the
// characters picked are taken as digits without a check.
uint64_t StampKey(std::string_view stamp) {
  // "MM/DD/YYYY - HH:MM:SS"
  if (stamp.size() < 21) return 0;
  uint64_t key = 0;
  for (const size_t at : {6, 7, 8, 9, 0, 1, 3, 4, 13, 14, 16, 17, 19, 20}) {
    key = key * 10 + static_cast<uint64_t>(stamp[at] - '0');
  }
  return key;
}

bool IsRunGrant(const LoggedLine& line, const LoggedRun& run) {
  return line.kind == LogLineKind::kGrant && !run.undo && run.flag != 0 && line.grant.flag == run.flag;
}

// A run may withdraw its own grant: a line taking back the same flag from the record just granted.
// A lastGrant of 0 means there is no grant to withdraw.
bool CancelsGrant(const LoggedLine& l, const LoggedRun& run, uint32_t lastGrant) {
  return l.kind == LogLineKind::kTakenBack && !run.undo && run.flag != 0 && l.grant.flag == run.flag &&
         lastGrant != 0 && l.grant.record == lastGrant;
}

namespace {

// A line of the open run between its start and its end: its parameters, a grant, a flag
// taken back or left, the note of a log replaced. False for one that is not the run's own.
bool TakeRunLine(LoggedRun& open, const LoggedLine& l, uint32_t& lastGrant) {
  // Cleared by whatever line gets here and set again only by a grant. Grant to 57 then taken back
  // from 57 counts 1, then 0; with an age line between them the second is not a withdrawal and
  // counts as unread.
  const uint32_t before = lastGrant;
  lastGrant = 0;
  if (CancelsGrant(l, open, before)) {
    --open.lines;
    return true;
  }
  switch (l.kind) {
    case LogLineKind::kContinued:
      open.continued = true;
      return true;
    case LogLineKind::kFlag:
      if (!open.undo) open.flag = l.flag;
      return !open.undo;
    case LogLineKind::kAge:
      if (!open.undo) open.age = l.age;
      return !open.undo;
    case LogLineKind::kGrant:
      if (!IsRunGrant(l, open)) return false;
      ++open.lines;
      lastGrant = l.grant.record;
      return true;
    case LogLineKind::kTakenBack:
      if (open.undo) ++open.lines;
      return open.undo;
    case LogLineKind::kLeft:
      if (open.undo) ++open.left;
      return open.undo;
    default: return false;
  }
}

// The start lines of a log's runs, each run's ordinal among those started in its second
// one after another (undos between them aside).
struct Ordinals {
  std::string stamp;
  int last = 0;
  // Stamps 01:00:00, 01:00:00, 01:00:05 give 1, 2, 1. Only the stamp before is remembered, so one
  // that comes back after another starts at 1 again.
  int Next(std::string_view of) {
    if (of != stamp) {
      stamp = std::string(of);
      last = 0;
    }
    return ++last;
  }
};

}  // namespace

// Hands each run on once, at its end line, at the next start or at the end of the log, whichever
// comes first. The number passed counts from 1 and includes undos. The same object is refilled for
// the next run, so a callback that keeps one must copy it.
LogScan ScanRuns(ByteSource& source, const std::function<void(size_t, const LoggedRun&)>& each) {
  LogScan scan;
  LineReader lines(source, 0);
  std::string line;
  uint64_t offset = 0;
  LoggedRun run;
  bool open = false;       // `run` is being read: its end has not come yet
  bool handed = true;      // `run` was handed on
  uint32_t lastGrant = 0;  // the record of the open run's grant on the line before
  // A stamped line of the open run not understood yet: its reason, if "Halted!" follows.
  bool pending = false;
  std::string pendingText;
  Ordinals ordinals;
  const auto unread = [&] {
    ++scan.skipped;
    if (open) ++run.unread;
  };
  // The held line turned out not to be a reason for halting, so it counts as unread after all.
  const auto settle = [&] {
    if (pending) unread();
    pending = false;
  };
  const auto hand = [&] {
    if (!handed) each(scan.runs, run);
    handed = true;
  };
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    switch (l.kind) {
      // These kinds go on without settling, so a blank line between a reason and "Halted!" does
      // not lose the reason.
      case LogLineKind::kBlank:
      case LogLineKind::kHeader: continue;
      case LogLineKind::kUnstamped: ++scan.skipped; continue;  // not the programs': not the run's either
      case LogLineKind::kRunStart:
      case LogLineKind::kUndoStart:
        // Both must come before `run` is reset: the held line belongs to the old run, and the old
        // run may still have to be handed on.
        settle();
        hand();
        run = LoggedRun{};
        run.stamp = std::string(l.stamp);
        run.undo = l.kind == LogLineKind::kUndoStart;
        run.undoes = std::string(l.undoes);
        if (!run.undo) run.ordinal = ordinals.Next(run.stamp);
        run.offset = offset;
        ++scan.runs;
        open = true;
        handed = false;
        lastGrant = 0;
        continue;
      case LogLineKind::kFinished:
      case LogLineKind::kHalted:
        // An end line closes only a run of its own kind; an undo's end inside an open ordinary run
        // is skipped and leaves that run open.
        if (open && run.undo == l.undo) {
          run.end = l.kind == LogLineKind::kFinished ? RunEnd::kFinished : RunEnd::kHalted;
          if (run.end == RunEnd::kHalted && pending) run.reason = pendingText;
          // After a halt the held line has become the reason and is not counted; after a finish it
          // explains nothing and is counted unread, before the run is handed on.
          if (run.end == RunEnd::kFinished) settle();
          pending = false;
          open = false;
          hand();
          continue;
        }
        settle();
        ++scan.skipped;
        continue;
      default: break;
    }
    settle();
    if (!open) {
      ++scan.skipped;
      continue;
    }
    if (l.kind == LogLineKind::kOther) {
      pending = true;  // a reason, if "Halted!" comes next
      pendingText = std::string(l.text);
    } else if (!TakeRunLine(run, l, lastGrant)) {
      unread();
    }
  }
  settle();
  hand();
  // Runs were handed on even when a read failed midway, so the caller has to look at this before
  // relying on them.
  scan.failure = lines.failure;
  return scan;
}

void UndoIndex::Add(size_t file, size_t number, const LoggedRun& undo) {
  byName_[undo.undoes].push_back(Undo{file, number, undo.end, undo.lines, undo.left});
}

// The last finished undo after the run decides, so undos must be added in log order. One that left
// 2 flags gives in part, with left 2; a later one that left 0 makes it wholly, unless the run has
// unread lines. An undo that did not finish counts only if it took something back, and does not
// alter an earlier finished one's answer.
TakenBack UndoIndex::Of(const LoggedRun& run, size_t file, size_t number, uint64_t& left) const {
  left = 0;
  if (!IsNamedRun(run)) return TakenBack::kNo;
  const auto undos = byName_.find(RunName(run));
  if (undos == byName_.end()) return TakenBack::kNo;
  TakenBack taken = TakenBack::kNo;
  for (const Undo& u : undos->second) {
    if (u.file < file || (u.file == file && u.number <= number)) continue;  // not after the run
    if (u.end == RunEnd::kFinished) {
      left = u.left;
      taken = u.left == 0 && run.unread == 0 ? TakenBack::kWholly : TakenBack::kInPart;
    } else if (u.lines > 0 && taken == TakenBack::kNo) {
      taken = TakenBack::kInPart;
    }
  }
  return taken;
}

// Takes an ordinary run, not an undo, as ScanRuns described it. The count is checked only after
// the grants were handed out, so the caller must not act on them until this returns true.
bool ForEachGrant(ByteSource& source, const LoggedRun& run, DosStatus& failure,
                  const std::function<void(const GrantLine&)>& grant) {
  LineReader lines(source, run.offset);
  std::string line;
  uint64_t offset = 0;
  const auto changed = [&](const std::string& what) {
    failure = DosStatus{kDiskReadError, "the log changed since it was read: " + what};
    return false;
  };
  // No line and no read error means the log now ends before the stored offset.
  if (!lines.Next(line, offset)) {
    failure = lines.failure;
    return failure.ok() ? changed("the run's start line is gone") : false;
  }
  const LoggedLine start = ClassifyLogLine(line);
  if (start.kind != LogLineKind::kRunStart || start.stamp != run.stamp) {
    return changed("the run's start line is not where it was");
  }
  uint64_t count = 0;
  // A grant is handed on once the line after it is read: that line may take it back.
  bool pending = false;
  // Own copies of the text: `line` is overwritten by the next read, before the grant is handed on.
  std::string name, stamp;
  GrantLine held;
  const auto settle = [&] {
    if (!pending) return;
    pending = false;
    ++count;
    held.name = name;
    held.stamp = stamp;
    grant(held);
  };
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    // An undo's end line does not stop the reading, just as it does not close an ordinary run in
    // ScanRuns.
    if (l.kind == LogLineKind::kRunStart || l.kind == LogLineKind::kUndoStart ||
        ((l.kind == LogLineKind::kFinished || l.kind == LogLineKind::kHalted) && !l.undo)) {
      break;
    }
    if (pending && CancelsGrant(l, run, held.record)) {
      pending = false;
      continue;
    }
    settle();
    if (IsRunGrant(l, run)) {
      pending = true;
      held = l.grant;
      name = std::string(l.grant.name);
      stamp = std::string(l.grant.stamp);
    }
  }
  // The last grant is still held when the loop breaks at an end line or the log runs out.
  settle();
  failure = lines.failure;
  if (!failure.ok()) return false;
  // Only fewer is an error: 2 where the scan counted 3 fails, while 4 passes, as when an
  // unfinished run has logged more since.
  if (count < run.lines) {
    return changed(std::to_string(count) + " of the run's " + std::to_string(run.lines) + " grants are in it");
  }
  return true;
}

// Passes on grants and taken-back lines alike, without pairing them off. The run given along holds
// only what was read so far; its counts are not filled in here.
bool WalkRuns(ByteSource& source, const HistoryWalk& walk, DosStatus& failure,
              const std::function<void(const LoggedLine&, RunPlace, const LoggedRun&)>& each) {
  const LoggedRun& of = walk.of;
  const uint64_t ofKey = StampKey(of.stamp);
  // A start of UINT64_MAX means the run's offset in this file is not known, and its name and stamp
  // have to find it.
  const bool chosenFile = !walk.older && walk.start != UINT64_MAX;
  LineReader lines(source, 0);
  std::string line;
  uint64_t offset = 0;
  LoggedRun run;
  bool open = false;
  bool seenItself = false;  // in this file
  // A run of `of`'s stamp whose place is not known yet: the run itself when its lines
  // turn out to be written again after a note, or (outside the file it was chosen from)
  // when its name is `of`'s.
  bool undecided = false;
  RunPlace place = RunPlace::kEarlier;
  Ordinals ordinals;
  // With the start known, offsets decide: for 5000, a run at 7000 is later and one at 300 earlier.
  // Without it, a run is later once the run itself has been seen or if its stamp is higher, so an
  // equal stamp seen before it counts as earlier.
  const auto otherPlace = [&](uint64_t at, std::string_view stamp) {
    if (walk.older) return RunPlace::kEarlier;
    if (chosenFile) return at > walk.start ? RunPlace::kLater : RunPlace::kEarlier;
    return seenItself || StampKey(stamp) > ofKey ? RunPlace::kLater : RunPlace::kEarlier;
  };
  const auto decide = [&](RunPlace p) {
    undecided = false;
    place = p;
    if (p == RunPlace::kItself) seenItself = true;
  };
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    switch (l.kind) {
      case LogLineKind::kRunStart:
      case LogLineKind::kUndoStart:
        run = LoggedRun{};
        run.stamp = std::string(l.stamp);
        run.undo = l.kind == LogLineKind::kUndoStart;
        if (!run.undo) run.ordinal = ordinals.Next(run.stamp);
        run.offset = offset;
        open = true;
        undecided = false;
        if (chosenFile && offset == walk.start) {
          decide(RunPlace::kItself);
        } else if (!run.undo && l.stamp == of.stamp) {
          // Started in the same second, so the stamp cannot tell them apart; the flag and age
          // lines that follow will.
          undecided = true;
        } else {
          decide(otherPlace(offset, l.stamp));
        }
        continue;
      case LogLineKind::kFinished:
      case LogLineKind::kHalted:
        if (open && run.undo == l.undo) open = false;
        continue;
      case LogLineKind::kFlag:
        if (open && !run.undo) run.flag = l.flag;
        if (undecided && l.flag != of.flag) decide(otherPlace(run.offset, run.stamp));
        continue;
      case LogLineKind::kAge:
        if (open && !run.undo) run.age = l.age;
        if (undecided && l.age != of.age) decide(otherPlace(run.offset, run.stamp));
        // In the file the run was chosen from, an equal name is not enough, since the offset
        // already marks the run there.
        if (undecided && !chosenFile && run.flag == of.flag && run.ordinal == of.ordinal) decide(RunPlace::kItself);
        continue;
      case LogLineKind::kContinued:
        // The ordinal is not compared: a run that was second in its second may be the first one in
        // the log it continues in.
        if (undecided && run.flag == of.flag && run.age == of.age) decide(RunPlace::kItself);
        continue;
      case LogLineKind::kGrant:
      case LogLineKind::kTakenBack:
        if (!open) continue;
        // Grants have begun and nothing showed this to be the run itself, so it is placed like
        // another run, by its start and not by this line.
        if (undecided) decide(otherPlace(run.offset, run.stamp));
        each(l, place, run);
        continue;
      default: continue;
    }
  }
  failure = lines.failure;
  return failure.ok();
}

}  // namespace wendlo
