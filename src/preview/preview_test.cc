/*
 * Checks the preview against the real run: a board of user records is built in memory, the preview
 * lists who would be given the flag, and the run is then made on a copy of that board to see which
 * records it changes. Tests that compare the two read the preview's CSV output back into rows and
 * set its record numbers beside the changed ones. The table is held to the CSV row by row, and the
 * remaining tests fix column widths, messages, date limits and exit codes. Previews that get as
 * far as running go through one helper, which also fails the test if the user file was touched.
 */
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "board/command_line.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

// The code starts at -1, which is none of the preview's exit codes, so a result that was not
// filled in cannot pass for success.
struct Output {
  int code = -1;
  std::string out, err;
};

// Takes the stream over: it is rewound first because the preview leaves it positioned after its
// output, and closed at the end, so a stream can be read back once.
std::string Read(std::FILE* f) {
  std::string text;
  std::rewind(f);
  // The character is held in an int so that a byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// Parses the arguments and runs the preview on a fresh in-memory DOS holding just the user file.
// Parsing must succeed here, so arguments that the parser itself refuses have to be tested by
// calling it directly.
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
    // A search with rfind from position 0 can match at the start alone, so this tests what the
    // operation's name begins with, not whether the word occurs somewhere in it.
    EXPECT_TRUE(op.rfind("write", 0) != 0 && op.rfind("lock", 0) != 0 && op.rfind("create", 0) != 0) << op;
  }
  EXPECT_EQ(dos.files.size(), 1u);
  EXPECT_EQ(dos.Bytes("USER.LST"), board);
  return o;
}

// RFC 4180 rows.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // There is always an open row to push fields to: the first exists from the start, and a CR LF
  // opens the next.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the second is skipped; a single one ends
      // the quoted part. So "Real, ""name""" in quotes comes back as Real, "name" with its comma
      // kept.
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
  // The closing CR LF has opened an empty row, which goes here. The text must therefore end in CR
  // LF, or its last row would be dropped instead.
  rows.pop_back();  // after the last CR LF
  return rows;
}

// Row 0 is the header. Column 4 is the status and column 0 the record number, in the order the
// header test below fixes.
std::set<uint32_t> WouldBeGiven(const std::string& csv) {
  std::set<uint32_t> records;
  const auto rows = ParseCsv(csv);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][4] == "would be given") records.insert(static_cast<uint32_t>(std::stoul(rows[i][0])));
  }
  return records;
}

// A grant is recognised by a changed record, whatever byte changed. The bound counts whole records
// of the board before the run, so a fragment at its end is not compared.
std::set<uint32_t> Granted(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::set<uint32_t> records;
  for (size_t n = 0; (n + 1) * kUserRecordSize <= before.size(); ++n) {
    if (RecordAt(before, n) != RecordAt(after, n)) records.insert(static_cast<uint32_t>(n));
  }
  return records;
}

// Records 0 to 8, built around 18 years on 15 March 2024: record 1 is of age that day, record 2 a
// day later, record 3 on 10 April. Records 5 and 6 hold dates that are not on the calendar, and
// record 8 has commas and quotes that the CSV must escape.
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

// On 15 March records 2 and 3 are still 17; by 15 April both have turned 18, so the second pass
// must find two more grants than the first.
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
    // The same request in other spellings: a small letter for the flag and $12, hexadecimal for
    // 18. The clock stands at 2000, when record 8 was 9 years old, so a preview that took its date
    // from the clock instead of --on would miss that record.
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
  // A header, the rows, a blank line, the summary's four lines.
  ASSERT_EQ(lines.size(), 1 + rows.size() - 1 + 1 + 4);
  EXPECT_EQ(lines[0], " Record  User name                  Real name               Age  Status");
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const std::string& line = lines[i];
    // The first seven characters hold the right-aligned record number; stoul skips the blanks
    // before it.
    EXPECT_EQ(std::stoul(line.substr(0, 7)), std::stoul(r[0])) << line;
    EXPECT_NE(line.find(r[1]), std::string::npos) << line;
    EXPECT_NE(line.find(r[2].substr(0, 21)), std::string::npos) << line;
    EXPECT_NE(line.find("  " + r[3] + "  " + r[4]), std::string::npos) << line;
    // The star at the line's end and the "no" in the CSV's last column must come together: one
    // without the other fails.
    EXPECT_EQ(line.back() == '*', r[5] == "no") << line;
  }
  // Every line fits 80 columns.
  for (const std::string& line : lines) {
    size_t characters = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top bits and are
    // left out. The two bytes C3 BC of a u with umlaut count as one.
    for (const char c : line) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    EXPECT_LE(characters, 80u) << line;
  }
  // Of records 1 to 8, those of age are 1, 4, 5, 6 and 8. Record 4 has the flag already, which
  // leaves four to be given it; 5 and 6 are the two without a calendar date.
  const std::string summary = "Flag A, age 18, on 03/15/2024:\n"
                              "  8 users read (record 0, the board's own, is not counted)\n"
                              "  5 users of age: 4 would be given the flag, 1 already has it\n"
                              "  * 2 of them with no calendar date of birth: taken as stored\n";
  EXPECT_EQ(table.out.substr(table.out.size() - summary.size()), summary) << table.out;
}

// A long name is cut with a mark, and one user is "1 user".
TEST(Preview, ALongNameIsCutAndOneUserIsOne) {
  const auto board = Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1)),
                            MakeUser("A NAME OF THIRTY-FIVE CHARACTERS...", "A real name of thirty-five characters",
                                     PackDate(1970, 1, 1))});
  const Output table = Preview(board, {"A", "18"});
  // The mark takes a place of its own: 24 characters and the mark fill the user name's 25 columns,
  // 21 and the mark the real name's 22.
  EXPECT_NE(table.out.find("A NAME OF THIRTY-FIVE CH\u2026  A real name of thirty\u2026"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("  1 user read"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("  1 user of age: 1 would be given the flag, 0 already have it"), std::string::npos)
      << table.out;
}

// A column counts glyphs, not bytes: a name of exactly the column's 25 characters, some
// of them code page 437's (two or three bytes in UTF-8), is shown whole, and a short one
// with such a glyph is padded to the same width.
TEST(Preview, AColumnIsCutAndPaddedByGlyphs) {
  // Eight bytes and 17 X's. The literal can go on after \x81 because L is no hexadecimal digit and
  // so ends the escape.
  const std::string exact = std::string("M\x81LLER \x01") + std::string(17, 'X');  // 25 bytes
  const auto board = Board({MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1)),
                            MakeUser(exact, "Real", PackDate(1970, 1, 1)),
                            MakeUser("\x9A", "\xE1", PackDate(1970, 1, 1))});
  const Output table = Preview(board, {"A", "18"});
  EXPECT_NE(table.out.find("      1  M\u00FCLLER \u263A" + std::string(17, 'X') + "  Real" + std::string(18, ' ') + "  "),
            std::string::npos)
      << table.out;
  // One glyph and 24 blanks make 25 columns, one and 21 make 22. Of the three blanks that follow,
  // two part the columns and one pads the two-digit age to three places.
  EXPECT_NE(table.out.find("      2  \u00DC" + std::string(24, ' ') + "  \u00DF" + std::string(21, ' ') + "   "),
            std::string::npos)
      << table.out;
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
    // The helper expects parsing to succeed, so a wrong flag or age passes the parser and is
    // refused by RunPreview, with code 1 and nothing on the output.
    const Output o = Preview(board, c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.firstLine);
    EXPECT_EQ(o.out, "");
  }
  PreviewOptions options;
  std::string error;
  // A bad --on value, or none after it, is refused by the parser already, before the user file
  // comes into play.
  EXPECT_FALSE(ParsePreviewOptions({"A", "18", "--on", "2024-02-30"}, options, error));
  EXPECT_NE(error.find("a date of the calendar"), std::string::npos) << error;
  EXPECT_FALSE(ParsePreviewOptions({"A", "18", "--on"}, options, error));
  // Only the dates a DOS clock holds.
  for (const std::string_view day : {"1899-01-01", "1979-12-31", "2100-01-01", "2200-01-01"}) {
    EXPECT_FALSE(ParsePreviewOptions({"A", "18", "--on", day}, options, error)) << day;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
    EXPECT_NE(error.find("1980-01-01 to 2099-12-31"), std::string::npos) << error;
  }
  // Both ends of the range belong to it.
  for (const std::string_view day : {"1980-01-01", "2099-12-31"}) {
    EXPECT_TRUE(ParsePreviewOptions({"A", "18", "--on", day}, options, error)) << day;
  }
}

// The flag and the age as the run takes them from the same arguments: joined by blanks
// and split at blanks, so that a blank inside an argument, an empty one or one holding
// both words give what the run gives; the preview's own options and their values
// (a path with blanks) stay apart.
TEST(Preview, TheWordsAreTheRunsFromTheSameArguments) {
  const auto board = AroundTheAge();
  const struct {
    std::vector<std::string_view> words;  // the arguments the run is given
    std::vector<std::string_view> options;  // the preview's, after them
  } cases[] = {
      {{"A", "18"}, {"--csv"}},
      {{"A", "18 "}, {"--csv"}},
      {{"A 18"}, {"--csv"}},
      {{"A", "", "18"}, {"--csv"}},
      {{" a\t", "\t$12"}, {"--csv", "--on", "2024-03-15"}},
      {{"A"}, {"--csv"}},
      {{"A 18", "x"}, {"--csv"}},
      {{"A", "1 8"}, {"--csv"}},
      {{"", ""}, {"--csv"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"wendlo"};
    // Owned copies, because a string_view need not end in a NUL and argv's strings must. The
    // pointers taken below stay good as long as this vector is not changed.
    std::vector<std::string> kept(c.words.begin(), c.words.end());
    for (const std::string& word : kept) argv.push_back(word.c_str());
    TestRun run;
    run.dos.Bytes("USER.LST") = board;
    run.dos.dates = {{2024, 3, 15}};
    const int code = run.Run(CommandTail(static_cast<int>(argv.size()), argv.data()));
    std::vector<std::string_view> args = c.words;
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Output o = Preview(board, args);
    const std::string what = "\"" + CommandTail(static_cast<int>(argv.size()), argv.data()) + "\"";
    // The codes must agree for refused words too. What is compared next depends on the outcome:
    // the records granted after a success, the message after a refusal.
    ASSERT_EQ(o.code, code) << what << ": " << o.err;
    if (code == 0) {
      EXPECT_EQ(WouldBeGiven(o.out), Granted(board, run.dos.Bytes("USER.LST"))) << what;
    } else {
      // The run's alert, word for word: its reason in the log.
      const auto& log = run.dos.Bytes("WENDLO.LOG");
      EXPECT_NE(std::string(log.begin(), log.end()).find(" - " + o.err.substr(0, o.err.find('\n')) + "\r\n"),
                std::string::npos)
          << what << ": " << o.err;
    }
  }
  PreviewOptions options;
  std::string error;
  // The options may stand before, between and after the words. The path keeps its blank because it
  // is the value of --file and does not enter the tail, where it would be split.
  ASSERT_TRUE(ParsePreviewOptions({"--file", "my board/USER 1.LST", "A", "--csv", "18 "}, options, error));
  EXPECT_EQ(options.file, "my board/USER 1.LST");
  EXPECT_TRUE(options.csv);
  EXPECT_EQ(CommandWords(options.tail), (std::vector<std::string_view>{"A", "18"}));
}

TEST(Preview, ATrailingFragmentListsEveryWholeRecordThenEndsWith100) {
  auto board = AroundTheAge();
  // A partial record after the nine whole ones. The exit code is not the fragment's length: the
  // empty file below gives 100 as well.
  board.resize(board.size() + 100, 0x55);
  const Output o = Preview(board, {"A", "18", "--csv"});
  EXPECT_EQ(o.code, 100);
  EXPECT_EQ(ParseCsv(o.out).back()[0], "8");  // the last whole record
  EXPECT_NE(o.err.find("runtime error 100"), std::string::npos);
  EXPECT_EQ(Preview({}, {"A", "18"}).code, 100);  // an empty file, as the run
}

TEST(Preview, CalendarDates) {
  // 2000 is a leap year as a multiple of 400; 1900, a multiple of 100 but not of 400, is none.
  EXPECT_TRUE(IsCalendarDate({2000, 2, 29}));
  EXPECT_FALSE(IsCalendarDate({1900, 2, 29}));
  EXPECT_FALSE(IsCalendarDate({2024, 4, 31}));
  EXPECT_FALSE(IsCalendarDate({2024, 0, 1}));
  EXPECT_FALSE(IsCalendarDate({2024, 13, 1}));
  EXPECT_FALSE(IsCalendarDate({2024, 1, 0}));
}

}  // namespace
}  // namespace wendlo
