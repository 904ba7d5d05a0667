// The reading half of log_format.h: what a line of WENDLO.LOG is.
#include <algorithm>

#include "toolkit/log_format.h"

namespace wendlo {
namespace {

// The empty text is refused by itself, since all_of accepts it and a missing number would then be
// read as 0.
bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Number(std::string_view text, uint64_t limit, uint64_t& value) {
  // Ten digits are enough for the largest record number, 4294967295, and 9999999999 still fits in
  // 64 bits, so the value does not wrap before it is compared with the limit.
  if (!Digits(text) || text.size() > 10) return false;
  value = 0;
  for (const char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value <= limit;
}

// "<tag> - Version <version> - <what>": what follows the version.
bool RunText(std::string_view text, std::string_view tag, std::string_view& what) {
  // The version part must follow the tag at once: "Wendlo Undo - Version 1.10" is refused for the
  // tag "Wendlo", because " Undo" stands in its place.
  if (!text.starts_with(tag) || !text.substr(tag.size()).starts_with(kLogVersionPart)) return false;
  const size_t from = tag.size() + kLogVersionPart.size();
  // The first " - " ends the version, so what follows may hold more of them; one found right at
  // the start means an empty version.
  const size_t dash = text.find(" - ", from);
  if (dash == std::string_view::npos || dash == from) return false;
  what = text.substr(dash + 3);
  return true;
}

// The name, record number and flag of "NAME #12<middle> * <verb> 'A' AR Flag", read
// from its end: the name may hold anything, this shape included.
bool ParseFromEnd(std::string_view text, std::string_view verb, bool withAge, GrantLine& g) {
  constexpr std::string_view kTail = "' AR Flag";
  if (!text.ends_with(kTail)) return false;
  text.remove_suffix(kTail.size());
  if (text.empty() || text.back() < 'A' || text.back() > 'Z') return false;
  g.flag = text.back();
  text.remove_suffix(1);
  if (!text.ends_with(verb)) return false;
  text.remove_suffix(verb.size());
  if (withAge) {
    const size_t age = text.rfind(" - Age: ");
    uint64_t years = 0;
    if (age == std::string_view::npos || !Number(text.substr(age + 8), 0xFFFF, years)) return false;
    g.age = static_cast<int>(years);
    text = text.substr(0, age);
  }
  const size_t hash = text.rfind(" #");
  uint64_t record = 0;
  if (hash == std::string_view::npos || !Number(text.substr(hash + 2), 0xFFFFFFFFu, record) || record == 0) {
    return false;
  }
  g.record = static_cast<uint32_t>(record);
  g.name = text.substr(0, hash);
  return true;
}

}  // namespace

// Both views point into line, and they are left alone when false is returned.
bool SplitStamp(std::string_view line, std::string_view& stamp, std::string_view& text) {
  if (line.size() < kLogStampLength) return false;
  // A 9 stands for any digit and the rest must match exactly. Only the shape is checked, so a
  // month of 99 passes.
  static constexpr std::string_view kShape = "99/99/9999 - 99:99:99 - ";
  for (size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    if (kShape[i] == '9' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  stamp = line.substr(0, kLogStampLength - 3);
  text = line.substr(kLogStampLength);
  return true;
}

namespace {

LoggedLine ClassifyStamped(std::string_view line);

}  // namespace

LoggedLine ClassifyLogLine(std::string_view line) {
  LoggedLine l = ClassifyStamped(line);
  if (l.kind != LogLineKind::kUnstamped) return l;
  // Another program's text without its line end, and a line of the programs' right after
  // it (they write every line at the log's end as it is then): the line is the programs'.
  for (size_t at = line.find('/', 3); at != std::string_view::npos; at = line.find('/', at + 1)) {
    const LoggedLine glued = ClassifyStamped(line.substr(at - 2));
    if (glued.kind != LogLineKind::kUnstamped && glued.kind != LogLineKind::kOther &&
        glued.kind != LogLineKind::kBlank && glued.kind != LogLineKind::kHeader) {
      return glued;
    }
  }
  return l;
}

namespace {

LoggedLine ClassifyStamped(std::string_view line) {
  LoggedLine l;
  if (line.size() > kLongestLogLine || !SplitStamp(line, l.stamp, l.text)) {
    std::string_view what;
    const bool header = line.starts_with(kLogHeaderMark) &&
                        RunText(line.substr(kLogHeaderMark.size()), kRunLogTag, what) && what == kLogFileWhat;
    l.kind = line == " " || line.empty() ? LogLineKind::kBlank
             : header                    ? LogLineKind::kHeader
                                         : LogLineKind::kUnstamped;
    return l;
  }
  const std::string_view text = l.text;
  // By their ends first: a name may be made to look like any other line.
  if (ParseFromEnd(text, kGivenText, true, l.grant)) {
    l.kind = LogLineKind::kGrant;
    l.grant.stamp = l.stamp;
    return l;
  }
  if (ParseFromEnd(text, kTakenBackText, false, l.grant)) {
    l.kind = LogLineKind::kTakenBack;
    l.grant.stamp = l.stamp;
    return l;
  }
  for (const std::string_view why : {kLeftChanged, kLeftMissing}) {
    if (text.ends_with(why) && ParseFromEnd(text.substr(0, text.size() - why.size()), kLeftText, false, l.grant)) {
      l.kind = LogLineKind::kLeft;
      l.grant.stamp = l.stamp;
      return l;
    }
  }
  std::string_view what;
  const bool run = RunText(text, kRunLogTag, what);
  if (run || RunText(text, kUndoLogTag, what)) {
    l.undo = !run;
    if (what == kStartedWhat && run) {
      l.kind = LogLineKind::kRunStart;
    } else if (!run && what.starts_with(kUndoOfWhat) && what.ends_with(")") && what.size() > kUndoOfWhat.size() + 1) {
      l.kind = LogLineKind::kUndoStart;
      l.undoes = what.substr(kUndoOfWhat.size(), what.size() - kUndoOfWhat.size() - 1);
    } else if (what == kFinishedWhat) {
      l.kind = LogLineKind::kFinished;
    } else if (what == kHaltedWhat) {
      l.kind = LogLineKind::kHalted;
    } else if (what.starts_with(kContinuedWhat)) {
      l.kind = LogLineKind::kContinued;
    }
    return l;  // kOther: a line of the programs' shape that they do not write
  }
  uint64_t age = 0;
  if (text.size() == kFlagLineText.size() + 1 && text.starts_with(kFlagLineText) && text.back() >= 'A' &&
      text.back() <= 'Z') {
    l.kind = LogLineKind::kFlag;
    l.flag = text.back();
  } else if (text.starts_with(kAgeLineText) && Number(text.substr(kAgeLineText.size()), kOldestAge, age)) {
    l.kind = LogLineKind::kAge;
    l.age = static_cast<int>(age);
  }
  return l;
}

}  // namespace
}  // namespace wendlo
