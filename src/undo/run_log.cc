#include "undo/run_log.h"

#include <map>

namespace wendlo {

std::string RunName(const LoggedRun& run) {
  std::string name = run.stamp;
  if (run.ordinal > 1) name += " (" + std::to_string(run.ordinal) + ")";
  name += ", flag ";
  name += run.flag != 0 ? run.flag : '?';
  name += ", age " + (run.age >= 0 ? std::to_string(run.age) : std::string("?"));
  return name;
}

std::string RunDescription(const LoggedRun& run) {
  if (run.flag != 0 && run.age >= 0) return RunName(run);
  std::string text = run.stamp;
  if (run.ordinal > 1) text += " (" + std::to_string(run.ordinal) + ")";
  return text + ", without its flag and age lines";
}

bool IsRunGrant(const LoggedLine& line, const LoggedRun& run) {
  return line.kind == LogLineKind::kGrant && !run.undo && run.flag != 0 && line.grant.flag == run.flag;
}

namespace {

// Once the whole log is read: how each wendlo run was taken back, by the undos after it,
// each naming its run (`byName`: the runs that ended with their parameters, by name).
void LinkUndos(LogRuns& log, std::map<std::string, size_t, std::less<>>& byName) {
  // A run cut off (no end) is named too, once its parameters are in: an undo may follow.
  for (size_t i = 0; i < log.runs.size(); ++i) {
    const LoggedRun& run = log.runs[i];
    if (!run.undo && run.end == RunEnd::kCutOff && run.flag != 0 && run.age >= 0) {
      byName.try_emplace(RunName(run), i + 1);
    }
  }
  // How each wendlo run was taken back: by the undos after it.
  for (size_t i = 0; i < log.runs.size(); ++i) {
    LoggedRun& undo = log.runs[i];
    if (!undo.undo) continue;
    const auto target = byName.find(undo.undoes);
    if (target == byName.end() || target->second > i) continue;
    undo.target = target->second;
    LoggedRun& of = log.runs[target->second - 1];
    if (undo.end == RunEnd::kFinished) {
      of.takenBack = of.unread == 0 ? TakenBack::kWholly : TakenBack::kInPart;
    } else if (undo.lines > 0 && of.takenBack == TakenBack::kNo) {
      of.takenBack = TakenBack::kInPart;
    }
  }
}

// Whether a line of a wendlo run takes back the run's own grant of the line before it
// (`lastGrant`, the record of that grant; 0 when the line before was none): a bit the run
// set in a record that another user had come into in that instant, cleared at once.
bool CancelsGrant(const LoggedLine& l, const LoggedRun& run, uint32_t lastGrant) {
  return l.kind == LogLineKind::kTakenBack && !run.undo && run.flag != 0 && l.grant.flag == run.flag &&
         lastGrant != 0 && l.grant.record == lastGrant;
}

// A line of the open run between its start and its end: its parameters, a grant, a flag
// taken back, the note of a log replaced. False for one that is not the run's own.
bool TakeRunLine(LoggedRun& open, const LoggedLine& l, uint32_t& lastGrant) {
  const uint32_t before = lastGrant;
  lastGrant = 0;
  if (CancelsGrant(l, open, before)) {
    --open.lines;
    return true;
  }
  switch (l.kind) {
    case LogLineKind::kContinued: return true;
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
    default: return false;
  }
}

}  // namespace

LogRuns ReadRuns(Dos& dos, DosHandle handle) {
  LogRuns log;
  LineReader lines(dos, handle, 0);
  std::string line;
  uint64_t offset = 0;
  LoggedRun* open = nullptr;  // the run whose end has not come yet
  uint32_t lastGrant = 0;     // the record of the open run's grant on the line before
  // A stamped line of the open run not understood yet: its reason, if "Halted!" follows.
  bool pending = false;
  std::string pendingText;
  const auto unread = [&] {
    ++log.skipped;
    if (open != nullptr) ++open->unread;
  };
  const auto settle = [&] {
    if (pending) unread();
    pending = false;
  };
  std::map<std::string, int, std::less<>> inSecond;  // wendlo runs started in each second
  std::map<std::string, size_t, std::less<>> byName;  // the wendlo runs so far
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    switch (l.kind) {
      case LogLineKind::kBlank:
      case LogLineKind::kHeader: continue;
      case LogLineKind::kUnstamped: ++log.skipped; continue;  // not the programs': not the run's either
      case LogLineKind::kRunStart:
      case LogLineKind::kUndoStart: {
        settle();
        LoggedRun run;
        run.stamp = std::string(l.stamp);
        run.undo = l.kind == LogLineKind::kUndoStart;
        run.undoes = std::string(l.undoes);
        if (!run.undo) run.ordinal = ++inSecond[run.stamp];
        run.offset = offset;
        log.runs.push_back(std::move(run));
        open = &log.runs.back();
        continue;
      }
      case LogLineKind::kFinished:
      case LogLineKind::kHalted:
        if (open != nullptr && open->undo == l.undo) {
          open->end = l.kind == LogLineKind::kFinished ? RunEnd::kFinished : RunEnd::kHalted;
          if (open->end == RunEnd::kHalted && pending) open->reason = pendingText;
          if (open->end == RunEnd::kFinished) settle();
          pending = false;
          if (!open->undo && open->flag != 0 && open->age >= 0) byName[RunName(*open)] = log.runs.size();
          open = nullptr;
          continue;
        }
        settle();
        ++log.skipped;
        continue;
      default: break;
    }
    settle();
    if (open == nullptr) {
      ++log.skipped;
      continue;
    }
    if (l.kind == LogLineKind::kOther) {
      pending = true;  // a reason, if "Halted!" comes next
      pendingText = std::string(l.text);
    } else if (!TakeRunLine(*open, l, lastGrant)) {
      unread();
    }
  }
  settle();
  log.failure = lines.failure;
  LinkUndos(log, byName);
  return log;
}

bool ForEachGrant(Dos& dos, DosHandle handle, const LoggedRun& run, DosStatus& failure,
                  const std::function<void(const GrantLine&)>& grant) {
  LineReader lines(dos, handle, run.offset);
  std::string line;
  uint64_t offset = 0;
  const auto changed = [&](const std::string& what) {
    failure = DosStatus{kDiskReadError, "the log changed since it was read: " + what};
    return false;
  };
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
  settle();
  failure = lines.failure;
  if (!failure.ok()) return false;
  if (count < run.lines) {
    return changed(std::to_string(count) + " of the run's " + std::to_string(run.lines) + " grants are in it");
  }
  return true;
}

namespace {

// Walks the log from `from`, the runs there numbered on from `first`: grants of the runs
// `later` names are added, flags taken back by undos of such runs removed.
bool CollectGrants(Dos& dos, DosHandle handle, uint64_t from, const LogRuns& log, size_t first,
                   const std::function<bool(size_t)>& later, std::unordered_set<uint64_t>& keys, DosStatus& failure) {
  LineReader lines(dos, handle, from);
  std::string line;
  uint64_t offset = 0;
  size_t number = first - 1;  // the run the lines are of
  while (lines.Next(line, offset)) {
    const LoggedLine l = ClassifyLogLine(line);
    if (l.kind == LogLineKind::kRunStart || l.kind == LogLineKind::kUndoStart) {
      ++number;
      continue;
    }
    if (number == 0 || number > log.runs.size()) continue;
    const LoggedRun& run = log.runs[number - 1];
    if (!run.undo && later(number) && IsRunGrant(l, run)) {
      keys.insert(GrantKey(l.grant.record, l.grant.flag));
    } else if (!run.undo && later(number) && l.kind == LogLineKind::kTakenBack && l.grant.flag == run.flag) {
      keys.erase(GrantKey(l.grant.record, l.grant.flag));  // the run's own grant, cleared at once
    } else if (run.undo && run.target != 0 && later(run.target) && l.kind == LogLineKind::kTakenBack) {
      keys.erase(GrantKey(l.grant.record, l.grant.flag));
    }
  }
  failure = lines.failure;
  return failure.ok();
}

}  // namespace

bool LaterGrants(Dos& dos, DosHandle handle, const LogRuns& log, size_t number,
                 std::unordered_set<uint64_t>& keys, DosStatus& failure) {
  if (number >= log.runs.size()) return true;
  return CollectGrants(dos, handle, log.runs[number].offset, log, number + 1,
                       [number](size_t n) { return n > number; }, keys, failure);
}

bool OtherLogGrants(Dos& dos, DosHandle handle, const std::string& name, std::unordered_set<uint64_t>& keys,
                    DosStatus& failure) {
  const LogRuns other = ReadRuns(dos, handle);
  if (!other.failure.ok()) {
    failure = other.failure;
    return false;
  }
  // The run itself is known by its start, flag and age; its number in either log may differ.
  const auto same = [&](const LoggedRun& run) {
    LoggedRun first = run;
    first.ordinal = 1;
    return RunName(first) == name;
  };
  return other.runs.empty() ||
         CollectGrants(dos, handle, other.runs[0].offset, other, 1,
                       [&](size_t n) { return !same(other.runs[n - 1]); }, keys, failure);
}

}  // namespace wendlo
