#include "undo/run_log.h"

#include <algorithm>
#include <map>

namespace wendlo {
namespace {

constexpr std::string_view kRunTag = "Wendlo - Version ";
constexpr std::string_view kUndoTag = "Wendlo Undo - Version ";

bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Number(std::string_view text, uint64_t limit, uint64_t& value) {
  if (!Digits(text) || text.size() > 10) return false;
  value = 0;
  for (const char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value <= limit;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "<tag>Version - what": the version and what follows it, for a run line of `tag`.
bool RunLine(std::string_view text, std::string_view tag, std::string_view& what) {
  if (text.substr(0, tag.size()) != tag) return false;
  const size_t dash = text.find(" - ", tag.size());
  if (dash == std::string_view::npos || dash == tag.size()) return false;
  what = text.substr(dash + 3);
  return true;
}

// The name, record number and flag of "NAME #12<middle> * <verb> 'A' AR Flag".
bool ParseFromEnd(std::string_view text, std::string_view verb, bool withAge, GrantLine& g) {
  const std::string_view tail = "' AR Flag";
  if (!EndsWith(text, tail)) return false;
  text.remove_suffix(tail.size());
  if (text.empty() || text.back() < 'A' || text.back() > 'Z') return false;
  g.flag = text.back();
  text.remove_suffix(1);
  const std::string verbText = " * " + std::string(verb) + " '";
  if (!EndsWith(text, verbText)) return false;
  text.remove_suffix(verbText.size());
  if (withAge) {
    const size_t age = text.rfind(" - Age: ");
    if (age == std::string_view::npos || !Digits(text.substr(age + 8))) return false;
    text = text.substr(0, age);
  }
  const size_t hash = text.rfind(" #");
  uint64_t record = 0;
  if (hash == std::string_view::npos || !Number(text.substr(hash + 2), 0xFFFFFFFFu, record) ||
      record == 0) {
    return false;
  }
  g.record = static_cast<uint32_t>(record);
  g.name = text.substr(0, hash);
  return true;
}

}  // namespace

bool SplitStamp(std::string_view line, std::string_view& stamp, std::string_view& text) {
  // MM/DD/YYYY - HH:MM:SS -
  if (line.size() < 24) return false;
  static constexpr std::string_view kShape = "99/99/9999 - 99:99:99 - ";
  for (size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    if (kShape[i] == '9' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  stamp = line.substr(0, 21);
  text = line.substr(24);
  return true;
}

bool ParseGrant(std::string_view text, GrantLine& grant) {
  return ParseFromEnd(text, "Given", true, grant);
}

bool ParseTakenBack(std::string_view text, GrantLine& grant) {
  return ParseFromEnd(text, "Taken back", false, grant);
}

std::string RunName(const LoggedRun& run) {
  std::string name = run.stamp + ", flag ";
  name += run.flag != 0 ? run.flag : '?';
  name += ", age " + (run.age >= 0 ? std::to_string(run.age) : std::string("?"));
  return name;
}

RunLineKind ClassifyRunLine(std::string_view line, char flag, GrantLine& g) {
  std::string_view stamp, text, what;
  if (line.size() > kLongestLogLine || !SplitStamp(line, stamp, text)) return RunLineKind::kOther;
  if (RunLine(text, kRunTag, what) || RunLine(text, kUndoTag, what)) {
    if (what == "Finished!" || what == "Halted!" || what.substr(0, 8) == "Started!")
      return RunLineKind::kEnd;
    return RunLineKind::kOther;
  }
  if (ParseGrant(text, g) && g.flag == flag) return RunLineKind::kGrant;
  return RunLineKind::kOther;
}

LogRuns ReadRuns(Dos& dos, DosHandle handle) {
  LogRuns log;
  LineReader lines(dos, handle, 0);
  std::string line;
  uint64_t offset = 0;
  LoggedRun* open = nullptr;  // the run whose end has not come yet
  bool pendingOther = false;  // a stamped line of the open run not yet understood
  std::string pendingText;
  const auto settleOther = [&] {
    if (pendingOther) ++log.skipped;
    pendingOther = false;
  };
  while (lines.Next(line, offset)) {
    std::string_view stamp, text, what;
    if (line.size() > kLongestLogLine || !SplitStamp(line, stamp, text)) {
      // The blank line before each run and the header are the program's own.
      const bool own = line == " " || line.empty() ||
                       (line.substr(0, 4) == "\xFE\xFE\xFE " && EndsWith(line, " - Log File"));
      if (!own) ++log.skipped;
      continue;
    }
    const bool runLine = RunLine(text, kRunTag, what);
    const bool undoLine = !runLine && RunLine(text, kUndoTag, what);
    if (runLine || undoLine) {
      if (what == "Started!" ||
          (undoLine && what.substr(0, 17) == "Started! (run of " && EndsWith(what, ")"))) {
        settleOther();
        LoggedRun run;
        run.stamp = std::string(stamp);
        run.undo = undoLine;
        if (undoLine) run.undoes = std::string(what.substr(17, what.size() - 18));
        run.offset = offset;
        log.runs.push_back(std::move(run));
        open = &log.runs.back();
        continue;
      }
      if (open != nullptr && open->undo == undoLine && (what == "Finished!" || what == "Halted!")) {
        open->end = what == "Finished!" ? RunEnd::kFinished : RunEnd::kHalted;
        if (open->end == RunEnd::kHalted && pendingOther) {
          open->reason = pendingText;
          pendingOther = false;
        }
        settleOther();
        open = nullptr;
        continue;
      }
      settleOther();
      // The note that the log was replaced or cut during the run and its lines follow.
      if (open == nullptr || open->undo != undoLine || what.substr(0, 11) != "Continued! ") ++log.skipped;
      continue;
    }
    settleOther();
    GrantLine g;
    if (open == nullptr) {
      ++log.skipped;
    } else if (!open->undo && text.substr(0, 11) == "AR Flag  : " && text.size() == 12 &&
               text[11] >= 'A' && text[11] <= 'Z') {
      open->flag = text[11];
    } else if (uint64_t age = 0; !open->undo && text.substr(0, 11) == "Age Req'd: " &&
                                 Number(text.substr(11), 255, age)) {
      open->age = static_cast<int>(age);
    } else if (!open->undo && ParseGrant(text, g) && g.flag == open->flag) {
      ++open->lines;
    } else if (open->undo && ParseTakenBack(text, g)) {
      ++open->lines;
    } else {
      pendingOther = true;  // a reason, if "Halted!" comes next
      pendingText = std::string(text);
    }
  }
  settleOther();
  log.failure = lines.failure;
  // How each wendlo run was taken back: wholly by an undo of it that finished, in part
  // by one that took something back and did not.
  std::map<std::string, LoggedRun*> byName;
  for (LoggedRun& run : log.runs) {
    if (!run.undo) {
      byName[RunName(run)] = &run;
      continue;
    }
    const auto target = byName.find(run.undoes);
    if (target == byName.end()) continue;
    LoggedRun& of = *target->second;
    if (run.end == RunEnd::kFinished) {
      of.takenBack = TakenBack::kWholly;
    } else if (run.lines > 0 && of.takenBack == TakenBack::kNo) {
      of.takenBack = TakenBack::kInPart;
    }
  }
  return log;
}

}  // namespace wendlo
