#include "preview/preview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "testing/test_run.h"

namespace wendlo {
namespace {

struct Output {
  int code = -1;
  std::string out, err;
};

std::string Read(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

Output Preview(const std::vector<uint8_t>& board, std::vector<std::string_view> args,
               DosDate today = {2024, 3, 15}) {
  TestDos dos;
  FaultyDos journaled(dos);  // for its journal
  dos.Bytes("USER.LST") = board;
  dos.dates = {today};
  PreviewOptions options;
  std::string error;
  EXPECT_TRUE(ParsePreviewOptions(args, options, error)) << error;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Output o;
  o.code = RunPreview(journaled, options, out, err);
  o.out = Read(out);
  o.err = Read(err);
  // Read only: no write, no lock, no new file.
  for (const auto& op : journaled.journal) {
    EXPECT_TRUE(op.rfind("write", 0) != 0 && op.rfind("lock", 0) != 0 && op.rfind("create", 0) != 0) << op;
  }
  EXPECT_EQ(dos.files.size(), 1u);
  EXPECT_EQ(dos.Bytes("USER.LST"), board);
  return o;
}

// RFC 4180 rows.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  rows.pop_back();  // after the last CR LF
  return rows;
}

std::set<uint32_t> WouldBeGiven(const std::string& csv) {
  std::set<uint32_t> records;
  const auto rows = ParseCsv(csv);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][4] == "would be given") records.insert(static_cast<uint32_t>(std::stoul(rows[i][0])));
  }
  return records;
}

std::set<uint32_t> Granted(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::set<uint32_t> records;
  for (size_t n = 0; (n + 1) * kUserRecordSize <= before.size(); ++n) {
    if (RecordAt(before, n) != RecordAt(after, n)) records.insert(static_cast<uint32_t>(n));
  }
  return records;
}

std::vector<uint8_t> AroundTheAge() {
  return Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1)),
                MakeUser("TODAY", "Turns 18 today", PackDate(2006, 3, 15)),
                MakeUser("TOMORROW", "Turns 18 tomorrow", PackDate(2006, 3, 16)),
                MakeUser("NEXT MONTH", "Turns 18 on 10 April", PackDate(2006, 4, 10)),
                MakeUser("HAS IT", "Had it", PackDate(1980, 1, 1), "A"),
                MakeUser("NO DATE", "Word 0", 0),
                MakeUser("DAY 31", "30 February", PackDate(2000, 2, 30)),
                MakeUser("KID", "Kid", PackDate(2015, 1, 1)),
                MakeUser("COMMA, \"Q\"", "Real, \"name\"", PackDate(1990, 5, 5))});
}

TEST(Preview, WouldBeGivenIsWhatTheRunGivesTodayAndAMonthAhead) {
  const auto board = AroundTheAge();
  for (const DosDate day : {DosDate{2024, 3, 15}, DosDate{2024, 4, 15}}) {
    TestRun run;
    run.dos.Bytes("USER.LST") = board;
    run.dos.dates = {day};
    ASSERT_EQ(run.Run("A 18"), 0);
    const auto granted = Granted(board, run.dos.Bytes("USER.LST"));
    // Today's date from the clock, and the same day asked for with --on.
    const Output today = Preview(board, {"A", "18", "--csv"}, day);
    char on[32];
    std::snprintf(on, sizeof on, "%04u-%02u-%02u", day.year, day.month, day.day);
    const Output ahead = Preview(board, {"a", "$12", "--csv", "--on", on}, DosDate{2000, 1, 1});
    EXPECT_EQ(today.code, 0);
    EXPECT_EQ(WouldBeGiven(today.out), granted) << on;
    EXPECT_EQ(WouldBeGiven(ahead.out), granted) << on;
  }
}

TEST(Preview, TheCsvHasTheTablesRows) {
  const auto board = AroundTheAge();
  const Output table = Preview(board, {"A", "+18"});
  const Output csv = Preview(board, {"A", "+18", "--csv"});
  const auto rows = ParseCsv(csv.out);
  ASSERT_EQ(rows[0], (std::vector<std::string>{"record", "user_name", "real_name", "age", "status",
                                               "calendar_date_of_birth"}));
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = table.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(table.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), rows.size() - 1 + 2);  // the rows, a blank line, the summary
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const std::string& line = lines[i - 1];
    EXPECT_EQ(std::stoul(line.substr(0, 7)), std::stoul(r[0])) << line;
    EXPECT_NE(line.find(r[1]), std::string::npos) << line;
    EXPECT_NE(line.find(r[2]), std::string::npos) << line;
    EXPECT_NE(line.find("  " + r[3] + "  " + r[4]), std::string::npos) << line;
    EXPECT_EQ(line.find("(no calendar date of birth)") != std::string::npos, r[5] == "no") << line;
  }
  EXPECT_EQ(lines.back(),
            "Flag A, age 18, on 03/15/2024: 9 records read, 5 users of age, 4 would be given the "
            "flag, 1 already have it, 2 of them with no calendar date of birth.");
}

TEST(Preview, BadWordsGetTheRunsMessages) {
  const auto board = AroundTheAge();
  const struct {
    std::vector<std::string_view> args;
    std::string firstLine;
  } cases[] = {
      {{"A"}, "Invalid Command Line Options"},
      {{"A", "18", "x"}, "Invalid Command Line Options"},
      {{"1", "18"}, "Invalid AR Flag!  Valid Range: 'A' -> 'Z'"},
      {{"A", "256"}, "Invalid Age!  Valid Range: 1-255"},
      {{"A", "18x"}, "Invalid Age!  Valid Range: 1-255"},
  };
  for (const auto& c : cases) {
    const Output o = Preview(board, c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.firstLine);
    EXPECT_EQ(o.out, "");
  }
  PreviewOptions options;
  std::string error;
  EXPECT_FALSE(ParsePreviewOptions({"A", "18", "--on", "2024-02-30"}, options, error));
  EXPECT_FALSE(ParsePreviewOptions({"A", "18", "--on"}, options, error));
}

TEST(Preview, ATrailingFragmentListsEveryWholeRecordThenEndsWith100) {
  auto board = AroundTheAge();
  board.resize(board.size() + 100, 0x55);
  const Output o = Preview(board, {"A", "18", "--csv"});
  EXPECT_EQ(o.code, 100);
  EXPECT_EQ(ParseCsv(o.out).back()[0], "8");  // the last whole record
  EXPECT_NE(o.err.find("runtime error 100"), std::string::npos);
  EXPECT_EQ(Preview({}, {"A", "18"}).code, 100);  // an empty file, as the run
}

TEST(Preview, CalendarDates) {
  EXPECT_TRUE(IsCalendarDate({2000, 2, 29}));
  EXPECT_FALSE(IsCalendarDate({1900, 2, 29}));
  EXPECT_FALSE(IsCalendarDate({2024, 4, 31}));
  EXPECT_FALSE(IsCalendarDate({2024, 0, 1}));
  EXPECT_FALSE(IsCalendarDate({2024, 13, 1}));
  EXPECT_FALSE(IsCalendarDate({2024, 1, 0}));
}

}  // namespace
}  // namespace wendlo
