#include "undo/log_history.h"

#include <algorithm>
#include <tuple>

#include "undo/log_source.h"

namespace wendlo {
namespace {

constexpr std::string_view kCompressed = ".gz";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// logrotate's dateext: "-" and a date of digits (dateformat may part them with - or _).
bool DateSuffix(std::string_view text) {
  return text.size() >= 2 && text[0] == '-' && text[1] >= '0' && text[1] <= '9' &&
         std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

std::string_view WithoutCompression(std::string_view name) {
  if (name.ends_with(kCompressed) && name.size() > kCompressed.size()) name.remove_suffix(kCompressed.size());
  return name;
}

// Where a name of `base`'s rotation stands, oldest first: numbered (the highest number
// first), dated (the earliest first), the base itself. False for a name of none.
struct RotationPlace {
  int kind;  // 0 numbered, 1 dated, 2 the base
  uint64_t number;
  std::string date;
  bool operator<(const RotationPlace& o) const {
    return std::tie(kind, o.number, date) < std::tie(o.kind, number, o.date);
  }
};

bool PlaceOf(std::string_view name, std::string_view base, RotationPlace& place) {
  const std::string_view plain = WithoutCompression(name);
  if (!plain.starts_with(base)) return false;
  const std::string_view suffix = plain.substr(base.size());
  if (suffix.empty()) {
    place = RotationPlace{2, 0, {}};
    return plain.size() == name.size();  // a compressed current log is no log of the board's
  }
  if (suffix[0] == '.' && AllDigits(suffix.substr(1)) && suffix.size() <= 10) {
    place = RotationPlace{0, std::stoull(std::string(suffix.substr(1))), {}};
    return true;
  }
  if (DateSuffix(suffix)) {
    place = RotationPlace{1, 0, std::string(suffix)};
    return true;
  }
  return false;
}

// A name's directory and the name in it; "." for a name without one.
void SplitPath(std::string_view path, std::string& directory, std::string_view& name) {
#if defined(_WIN32)
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  if (slash == std::string_view::npos) {
    directory = ".";
    name = path;
    return;
  }
  directory = std::string(path.substr(0, slash == 0 ? 1 : slash));
  name = path.substr(slash + 1);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  if (directory.ends_with('/')) return directory + std::string(name);
  return directory + "/" + std::string(name);
}

}  // namespace

std::string_view RotationBase(std::string_view name) {
  std::string_view plain = WithoutCompression(name);
  const size_t dot = plain.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && AllDigits(plain.substr(dot + 1))) return plain.substr(0, dot);
  // Dated: the suffix starts at the first "-" followed by a digit that leaves a date to the end.
  for (size_t i = 1; i < plain.size(); ++i) {
    if (plain[i] == '-' && DateSuffix(plain.substr(i))) return plain.substr(0, i);
  }
  return plain;
}

std::vector<std::string> RotationOf(const std::vector<std::string>& names, std::string_view base) {
  std::vector<std::pair<RotationPlace, std::string>> found;
  for (const std::string& name : names) {
    RotationPlace place;
    if (PlaceOf(name, base, place)) found.emplace_back(place, name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first < b.first || b.first < a.first) return a.first < b.first;
    return a.second < b.second;  // a compressed and a plain of one place: the plain last
  });
  std::vector<std::string> ordered;
  for (auto& [place, name] : found) ordered.push_back(std::move(name));
  return ordered;
}

LogHistory::~LogHistory() {
  for (HistoryFile& file : files) {
    file.bytes.reset();
    if (file.handle >= 0) (void)dos_.Close(file.handle);
  }
}

DosStatus LogHistory::OpenOne(const std::string& name, HistoryFile& file, FileIdentity& identity) {
  file.name = name;
  const DosStatus s = dos_.Open(name, kOpenReadDenyNone, file.handle);
  if (s.ok()) identity = dos_.IdentityOf(file.handle);
  return s;
}

DosStatus LogHistory::Keep(HistoryFile& file) {
  DosStatus s;
  file.bytes = LogSourceFor(dos_, file.handle, s);
  if (!s.ok()) {
    (void)dos_.Close(file.handle);
    return s;
  }
  files.push_back(std::move(file));
  return {};
}

DosStatus LogHistory::Open(const std::string& chosenName, std::string_view current, std::string& failed) {
  std::string directory;
  std::string_view name;
  SplitPath(chosenName, directory, name);
  // The chosen file first: a log that cannot be read is the answer, whatever the others.
  // It stands first until it is found among its rotation's files.
  failed = chosenName;
  HistoryFile chosenFile;
  FileIdentity chosenIdentity;
  if (DosStatus s = OpenOne(chosenName, chosenFile, chosenIdentity); !s.ok()) return s;
  if (DosStatus s = Keep(chosenFile); !s.ok()) return s;
  chosen = 0;
  // Then the rotations, oldest first: the chosen file's in its directory, then the
  // current log's in the current directory (the same one when the chosen is in it).
  std::vector<std::string> order;
  std::vector<std::string> names;
  if (dos_.ListNames(directory, names).ok()) {
    for (const std::string& n : RotationOf(names, RotationBase(name))) order.push_back(InDirectory(directory, n));
  }
  names.clear();
  if (dos_.ListNames(".", names).ok()) {
    for (const std::string& n : RotationOf(names, current)) order.push_back(n);
  }
  std::vector<FileIdentity> seen = {chosenIdentity};
  bool placed = false;
  for (const std::string& n : order) {
    HistoryFile file;
    FileIdentity identity;
    failed = n;
    const DosStatus s = OpenOne(n, file, identity);
    if (s.error == kFileNotFound || s.error == kPathNotFound) continue;  // rotated away meanwhile
    if (!s.ok()) return s;
    const bool isChosen = SameIdentity(identity, chosenIdentity);
    const bool again = std::any_of(seen.begin(), seen.end(), [&](const FileIdentity& o) { return SameIdentity(o, identity); });
    if (again) {
      (void)dos_.Close(file.handle);
      // Where the chosen file stands among its rotation's (the first name that leads to it).
      if (isChosen && !placed) {
        std::rotate(files.begin(), files.begin() + 1, files.end());
        chosen = files.size() - 1;
        placed = true;
      }
      continue;
    }
    if (const DosStatus kept = Keep(file); !kept.ok()) return kept;
    seen.push_back(identity);
  }
  // A log outside every rotation (a copy) may be of any time: it stays first, every other
  // file looked at as newer, its runs later by their stamps.
  failed.clear();
  return {};
}

bool ReadRunHistory(LogHistory& history, const LoggedRun& run, RunGrants& grants,
                    std::unordered_set<uint64_t>& later, DosStatus& failure, std::string& failedFile) {
  std::unordered_set<uint64_t> keys;  // the run's grants
  // The chosen file first: the run's grants there must be all it counted.
  HistoryFile& chosen = history.files[history.chosen];
  failedFile = chosen.name;
  const auto add = [&](const GrantLine& g) {
    if (!keys.insert(GrantKey(g.record, g.flag)).second) return;
    if (grants.stamps.empty() || grants.stamps.back() != g.stamp) grants.stamps.emplace_back(g.stamp);
    grants.grants.push_back(RunGrant{g.record, g.flag, g.age, static_cast<uint32_t>(grants.stamps.size() - 1),
                                     std::string(g.name)});
  };
  if (!ForEachGrant(*chosen.bytes, run, failure, add)) return false;
  // Then every file in history order: the run's lines written again (at a rotation or a
  // cut), and what came after it.
  for (size_t i = 0; i < history.files.size(); ++i) {
    // An older file can hold only the run's earlier lines, and only when the run's lines
    // were written again after a note.
    if (i < history.chosen && !run.continued) continue;
    HistoryFile& file = history.files[i];
    failedFile = file.name;
    HistoryWalk walk{run, i == history.chosen ? run.offset : UINT64_MAX, i < history.chosen};
    bool pending = false;  // a grant of the run itself, handed on once the next line is read
    GrantLine held;
    std::string name, stamp;
    const LoggedRun* of = nullptr;
    const auto settle = [&] {
      if (pending) add(held);
      pending = false;
    };
    const bool read = WalkRuns(*file.bytes, walk, failure, [&](const LoggedLine& l, RunPlace place, const LoggedRun& r) {
      if (pending && of == &r && CancelsGrant(l, r, held.record)) {
        pending = false;
        return;
      }
      settle();
      const uint64_t key = GrantKey(l.grant.record, l.grant.flag);
      if (place == RunPlace::kItself) {
        // The run's lines at its own start were read above.
        if (i == history.chosen && r.offset == run.offset) return;
        if (IsRunGrant(l, r)) {
          pending = true;
          of = &r;
          name = std::string(l.grant.name);
          stamp = std::string(l.grant.stamp);
          held = l.grant;
          held.name = name;
          held.stamp = stamp;
        }
        return;
      }
      if (place != RunPlace::kLater || !keys.count(key)) return;
      if (IsRunGrant(l, r)) {
        later.insert(key);
      } else if (l.kind == LogLineKind::kTakenBack) {
        later.erase(key);  // by an undo, or by the run itself at once
      }
    });
    settle();
    if (!read) return false;
  }
  failedFile.clear();
  return true;
}

}  // namespace wendlo
