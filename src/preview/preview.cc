/*
 * Lists the users a flag run would give its flag to, without writing to the user file.
 * ParsePreviewOptions runs first: it takes out the preview's own options and gathers the remaining
 * words in options.tail. RunPreview checks those words, reads the file a window at a time and has
 * JudgeUser judge each whole record; users of age are counted and written by Row, as CSV or as a
 * table line. The table ends with totals, the CSV with its last row. Messages about failures go to
 * `err`, so that `out` holds the listing alone.
 */
#include "preview/preview.h"

#include <algorithm>
#include <charconv>

#include "companions/report_text.h"
#include "board/command_line.h"
#include "board/flag_rule.h"
#include "board/user_record.h"
#include "platform/cp437.h"
#include "platform/number_text.h"

namespace wendlo {
namespace {

// Records asked for in one read; the memory used stays the same however long the file is.
constexpr uint32_t kWindowRecords = 1024;

// The dates a DOS clock holds.
constexpr uint16_t kFirstYear = 1980, kLastYear = 2099;

// A date of the calendar as YYYY-MM-DD.
bool ParseDay(std::string_view text, DosDate& date) {
  // Length and dashes come first, so the fields below lie inside the text: 2024-2-29 has nine
  // characters and is refused. `date` may be partly filled when the answer is false.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return DecimalField(text, 0, 4, date.year) && DecimalField(text, 5, 2, date.month) &&
         DecimalField(text, 8, 2, date.day) && IsCalendarDate(date);
}

// The table's columns, 80 in all with the longest status and its mark.
constexpr size_t kUserColumn = 25, kRealColumn = 22;

// The glyphs of a name's bytes (a character each) in a column of `width`: cut to
// width - 1 and a mark when there are more, padded with blanks when fewer.
void AppendColumn(std::string& row, std::string_view bytes, size_t width) {
  // In a column of 25, a name of 25 bytes is shown whole, and one of 26 becomes 24 glyphs and the
  // mark.
  const bool cut = bytes.size() > width;
  const std::string_view shown = cut ? bytes.substr(0, width - 1) : bytes;
  for (const char c : shown) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      row += c;  // printable ASCII is its own glyph
    } else {
      row += Cp437Utf8(byte);
    }
  }
  if (cut) {
    row += "\u2026";
  } else {
    // The padding is counted from the name's bytes, not from what was added to `row`, because a
    // glyph can take several bytes in UTF-8.
    row.append(width - bytes.size(), ' ');
  }
}

// `number` right-aligned in `width` columns.
void AppendRight(std::string& row, long number, size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto length = static_cast<size_t>(end - digits);
  // A number wider than its column is written whole and pushes the rest of the row to the right.
  if (length < width) row.append(width - length, ' ');
  row.append(digits, length);
}

std::string Users(uint64_t n, const char* one = "user", const char* many = "users") {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `records` includes record 0. `ofAge` is the sum of `wouldBeGiven` and `alreadyHave`, and
// `noCalendarDate` counts some of those same users.
struct Counts {
  uint64_t records = 0, ofAge = 0, wouldBeGiven = 0, alreadyHave = 0, noCalendarDate = 0;
};

// A user's row of the table, made in `row` (kept from row to row) and written.
void Row(std::FILE* out, bool csv, uint32_t number, const UserRecord& record, int16_t age,
         bool had, bool calendarDate, std::string& row) {
  const char* status = had ? "already has" : "would be given";
  // CSV carries the names uncut and gives the date's standing a column of its own, where the table
  // adds a star. Only the names go through CsvField: the other fields are numbers or fixed words
  // without commas.
  if (csv) {
    std::fprintf(out, "%u,%s,%s,%d,%s,%s\r\n", number, CsvField(Glyphs(UserName(record))).c_str(),
                 CsvField(Glyphs(RealName(record))).c_str(), age, status, calendarDate ? "yes" : "no");
    return;
  }
  row.clear();
  AppendRight(row, static_cast<long>(number), 7);
  row += "  ";
  AppendColumn(row, UserName(record), kUserColumn);
  row += "  ";
  AppendColumn(row, RealName(record), kRealColumn);
  row += "  ";
  AppendRight(row, age, 3);
  row += "  ";
  row += status;
  if (!calendarDate) row += '*';
  row += '\n';
  std::fwrite(row.data(), 1, row.size(), out);
}

}  // namespace

bool IsCalendarDate(const DosDate& date) {
  static const uint16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes `days`. Dates unpacked from stored records come here
  // too, so a month of 0 or 13 has to be expected.
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  // 2000-02-29 passes, since 2000 divides by 400; 2100-02-29 does not.
  return date.day <= days[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
}

bool ParsePreviewOptions(const std::vector<std::string_view>& args, PreviewOptions& options,
                         std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--on" || arg == "--file") {
      if (i + 1 == args.size()) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like: after --file, even "--csv"
      // is a path.
      const std::string_view value = args[++i];
      if (arg == "--file") {
        options.file = std::string(value);
      } else if (!ParseDay(value, options.on)) {
        error = "--on wants a date of the calendar, YYYY-MM-DD";
        return false;
      } else if (options.on.year < kFirstYear || options.on.year > kLastYear) {
        error = "--on " + std::string(value) + " is out of range: the dates a DOS clock holds, 1980-01-01 to 2099-12-31";
        return false;
      } else {
        // Set only after both tests. RunPreview goes by this flag, because a refused date may
        // already have been written to options.on.
        options.onGiven = true;
      }
    } else {
      // The run's words: its arguments joined by single blanks, then split at blanks.
      if (!options.tail.empty()) options.tail += ' ';
      // A misspelled option lands here too and is left for CheckArguments to judge.
      options.tail += arg;
    }
  }
  return true;
}

int RunPreview(Dos& dos, const PreviewOptions& options, std::FILE* out, std::FILE* err) {
  const CheckedArguments checked = CheckArguments(CommandWords(options.tail));
  if (checked.error != ArgumentError::kNone) {
    std::fprintf(err, "%s\n", std::string(ArgumentErrorText(checked.error)).c_str());
    if (checked.error == ArgumentError::kWordCount) {
      std::fprintf(err, "Usage: wendlo-preview @ ### [--on YYYY-MM-DD] [--csv] [--file PATH]\n");
    }
    return 1;
  }
  DosHandle handle = -1;
  // Shared reading: deny none, read only. Nothing is locked.
  const DosStatus opened = dos.Open(options.file, kOpenReadDenyNone, handle);
  if (!opened.ok()) {
    std::fprintf(err, "wendlo-preview: %s: cannot be read: %s\n", options.file.c_str(), opened.reason.c_str());
    return 1;
  }
  // Taken once, before the loop, so every record is judged by the same day even if midnight passes
  // meanwhile.
  const DosDate today = options.onGiven ? options.on : dos.Date();
  if (options.csv) {
    CsvHeader(out, "record,user_name,real_name,age,status,calendar_date_of_birth");
  } else {
    std::fprintf(out, " Record  %s  %s  Age  Status\n", Padded("User name", kUserColumn).c_str(),
                 Padded("Real name", kRealColumn).c_str());
  }
  std::vector<UserRecord> window(kWindowRecords);
  Counts counts;
  std::string row;
  int code = 0;
  for (uint32_t next = 0;;) {
    size_t transferred = 0;
    const DosStatus read = dos.Read(handle, window.data(), window.size() * kUserRecordSize, transferred);
    if (!read.ok()) {
      std::fprintf(err, "wendlo-preview: %s: read: %s\n", options.file.c_str(), read.reason.c_str());
      code = read.error;
      break;
    }
    const size_t whole = transferred / kUserRecordSize;
    for (size_t i = 0; i < whole; ++i, ++next) {
      ++counts.records;
      const UserRecord& record = window[i];
      const auto [standing, age] = JudgeUser(record, next, today, checked.GrantFlag, checked.MinimumAge);
      if (standing == Standing::kBoardsOwn || standing == Standing::kUnderAge) continue;
      const bool had = standing == Standing::kHasFlag;
      const bool calendarDate = IsCalendarDate(UnpackDate(BirthDateWord(record)));
      ++counts.ofAge;
      // The conditional picks the counter itself, so exactly one of the two goes up.
      ++(had ? counts.alreadyHave : counts.wouldBeGiven);
      if (!calendarDate) ++counts.noCalendarDate;
      Row(out, options.csv, next, record, age, had, calendarDate, row);
    }
    // Tested after the loop, so the whole records ahead of a broken end are already listed, and
    // `next` is the number of the cut one: 3 after three whole records. An empty read is an error
    // only when no record came before it.
    if (transferred % kUserRecordSize != 0 || (transferred == 0 && counts.records == 0)) {
      // The file ends inside a record (or holds none): as the run, error 100.
      std::fprintf(err, "wendlo-preview: %s: ends inside record %u (runtime error 100)\n",
                   options.file.c_str(), next);
      code = 100;
      break;
    }
    // A short read is the end of the file. 1500 records take two reads, of 1024 and 476; exactly
    // 1024 also take two, the second empty, which ends the loop without an error.
    if (transferred < window.size() * kUserRecordSize) break;
  }
  // Failed reads leave the loop through here as well, so the table's totals then cover the records
  // read up to the failure, and `code` keeps the error for the return.
  dos.Close(handle);
  if (!options.csv) {
    // Record 0 is the board's own, never a user's: it is not counted.
    const uint64_t users = counts.records > 0 ? counts.records - 1 : 0;
    std::fprintf(out, "\nFlag %c, age %u, on %02u/%02u/%04u:\n", checked.GrantFlag, checked.MinimumAge, today.month,
                 today.day, today.year);
    std::fprintf(out, "  %s read (record 0, the board's own, is not counted)\n", Users(users).c_str());
    std::fprintf(out, "  %s of age: %llu would be given the flag, %llu %s it\n", Users(counts.ofAge).c_str(),
                 static_cast<unsigned long long>(counts.wouldBeGiven),
                 static_cast<unsigned long long>(counts.alreadyHave), counts.alreadyHave == 1 ? "already has" : "already have");
    if (counts.noCalendarDate > 0) {
      std::fprintf(out, "  * %llu of them with no calendar date of birth: taken as stored\n",
                   static_cast<unsigned long long>(counts.noCalendarDate));
    }
  }
  return code;
}

}  // namespace wendlo
