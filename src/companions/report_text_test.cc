/*
 * Checks CsvField against a table of fields and the exact CSV text each one must give.
 */
#include "companions/report_text.h"

#include <gtest/gtest.h>

namespace wendlo {
namespace {

// The HYPERLINK case needs both treatments, the apostrophe inside the quotes; A=B shows that only
// a leading = counts.
TEST(CsvField, QuotesWhatNeedsItAndKeepsFormulasText) {
  const struct {
    const char* field;
    const char* csv;
  } cases[] = {
      {"JANE ROE", "JANE ROE"},
      {"", ""},
      {"ROE, JANE", "\"ROE, JANE\""},
      {"SAY \"HI\"", "\"SAY \"\"HI\"\"\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\tTAB"},
      {"A=B", "A=B"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.field), c.csv) << c.field;
}

}  // namespace
}  // namespace wendlo
