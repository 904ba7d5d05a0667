/*
 * Both refusals of a log and a user file that are one take the same path: the alert goes to the
 * console, the words for standard error are gathered in the caller's `notice`, and StopOrderly(1)
 * comes last.
 */
#include "toolkit/one_file.h"

#include "platform/console.h"
#include "platform/stop.h"
#include "toolkit/status_line.h"

namespace wendlo {

namespace {

// `end` brings its own leading space: "A", "B" and " are the same file!" give "A and B are the
// same file!".
std::string Joined(std::string_view logName, std::string_view userName, std::string_view end) {
  std::string text(logName);
  text += " and ";
  text += userName;
  text += end;
  return text;
}

// The refusal's alert, and its words for standard error up to what was written.
void OneFileAlert(Console& con, std::string& notice, std::string_view logName, std::string_view userName) {
  TwoBells(con);
  AlertLine(con, Joined(logName, userName, " are the same file!"));
  EndLine(con);
  PlainLine(con, "A link joins them: the log would be written into the user file");
  EndLine(con);
  // Assigned, not appended, so whatever `notice` held is dropped; it ends in "; " for the caller's
  // own clause.
  notice = Joined(logName, userName, " are one file (a link leads from one to the other); ");
}

}  // namespace

void RefuseOneFile(Console& con, std::string& notice, std::string_view logName,
                   std::string_view userName) {
  OneFileAlert(con, notice, logName, userName);
  notice += "nothing was written to either";
  StopOrderly(1);
}

void RefuseJoinedLog(Console& con, std::string& notice, Dos& dos, LogFile& log, std::string_view userName) {
  // A view, not a copy: its last use is in building HaltLog's argument, before HaltLog runs.
  const std::string_view logName = log.file.name;
  OneFileAlert(con, notice, logName, userName);
  notice += "the link was made during the run: its lines stayed in the log it had open, none went into ";
  notice += userName;
  HaltLog(dos, log, Joined(logName, userName, " are the same file!"));
  StopOrderly(1);
}

}  // namespace wendlo
