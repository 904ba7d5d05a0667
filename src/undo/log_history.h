// A log's history: the file the undo is given (WENDLO.LOG, or a rotated one by --log), the
// other files its rotation left (WENDLO.LOG.2, WENDLO.LOG.1, logrotate's dated names,
// compressed ones), and the board's current WENDLO.LOG, oldest first, each file once
// whatever names lead to it. A run's story may stand in two of them (the run followed its
// log's name to the new file at a rotation), and a run given again later, or an undo of
// it, in any newer one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "toolkit/line_reader.h"
#include "undo/log_source.h"
#include "undo/run_log.h"

namespace wendlo {

// The part of a log's name that its rotation keeps: "WENDLO.LOG" of "WENDLO.LOG.2",
// "WENDLO.LOG.1.gz" and "WENDLO.LOG-20270103".
std::string_view RotationBase(std::string_view name);
// The names of `base`'s rotation among `names`, oldest first: the numbered ones from the
// highest number, the dated ones from the earliest date, `base` itself last.
std::vector<std::string> RotationOf(const std::vector<std::string>& names, std::string_view base);

struct HistoryFile {
  std::string name;
  DosHandle handle = -1;
  std::unique_ptr<LogSource> bytes;
};

class LogHistory {
 public:
  explicit LogHistory(Dos& dos) : dos_(dos) {}
  ~LogHistory();
  LogHistory(const LogHistory&) = delete;
  LogHistory& operator=(const LogHistory&) = delete;

  // Opens `chosen` and the other files of its history (those of its rotation in its
  // directory, and `current`'s in the current one). A failure names the file in `failed`.
  DosStatus Open(const std::string& chosen, std::string_view current, std::string& failed);

  std::vector<HistoryFile> files;  // oldest first
  size_t chosen = 0;               // the one the undo was given

 private:
  // Opens a file of the history for reading, with its identity.
  DosStatus OpenOne(const std::string& name, HistoryFile& file, FileIdentity& identity);
  // Keeps an open file, its bytes' reader made (closed when that fails).
  DosStatus Keep(HistoryFile& file);
  Dos& dos_;
};

// A grant of the run taken back, as its line gave it: the name as logged, the age on the
// line's date (`stamp`, an index into RunGrants::stamps: a run's lines share few).
struct RunGrant {
  uint32_t record;
  char flag;
  int age;
  uint32_t stamp;
  std::string name;
};

struct RunGrants {
  std::vector<RunGrant> grants;  // in the order they were given, each record and flag once
  std::vector<std::string> stamps;
  // The grant as a log line gave it (its views into this object).
  GrantLine Line(const RunGrant& g) const { return GrantLine{g.name, g.record, g.flag, g.age, stamps[g.stamp]}; }
};

// The run `run` (of the chosen file) in every file of the history: its grants, each once
// (those it took back at once aside), and the grants among them that a later run gave
// again and no undo took back since (`later`). False with `failure` after a failed read,
// and when the chosen file no longer holds the run as it was read (error 100).
bool ReadRunHistory(LogHistory& history, const LoggedRun& run, RunGrants& grants,
                    std::unordered_set<uint64_t>& later, DosStatus& failure, std::string& failedFile);

}  // namespace wendlo
