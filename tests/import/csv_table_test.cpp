// The table reader: RFC 4180 quoting, the line each record begins on, and
// the record's text as the file has it.
#include "import/csv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_end.h"

namespace rps {
namespace {

using Fields = std::vector<std::string>;

// Each case gives a text and what the reader must make of it. Fields have their quotes undone and
// the blanks around unquoted text dropped, while raw() gives the row as it stands in the text,
// blanks and quotes included.
TEST(CsvTable, FieldsLinesAndTexts) {
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    Fields header;
    std::vector<Fields> rows;
    std::vector<int> lines;         // line of each row
    std::vector<std::string> raws;  // text of each row
  };
  const Case cases[] = {
      {"quoted delimiter, doubled quotes, line break",
       "a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n\"one\r\ntwo\",3\r\nlast,4",
       ',',
       {"a", "b"},
       {{"x,y", "say \"hi\""}, {"one\r\ntwo", "3"}, {"last", "4"}},
       {2, 3, 5},
       {"\"x,y\",\"say \"\"hi\"\"\"", "\"one\r\ntwo\",3", "last,4"}},
      {"empty lines and blanks around fields",
       "\xEF\xBB\xBF a , b \n\n  \n 1 ,\" 2 \"\n\n3,\n",
       ',',
       {"a", "b"},
       {{"1", " 2 "}, {"3", ""}},
       {4, 6},
       {" 1 ,\" 2 \"", "3,"}},
      {"tabs", "a\tb\n\"x\ty\"\t\n", '\t', {"a", "b"}, {{"x\ty", ""}}, {2}, {"\"x\ty\"\t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsvTable t = parse_csv(c.text, "t.csv", c.delimiter);
    EXPECT_EQ(t.header.fields, c.header);
    // The loop below indexes the expected vectors by the rows read, so a differing count has to
    // end the test here.
    ASSERT_EQ(t.rows.size(), c.rows.size());
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      EXPECT_EQ(t.rows[r].fields, c.rows[r]);
      EXPECT_EQ(t.rows[r].line, c.lines[r]);
      EXPECT_EQ(t.raw(t.rows[r]), c.raws[r]);
    }
  }
  // The literal is in two parts because a hex escape takes every hex digit that follows: an "a"
  // straight after \xBF would become part of it.
  EXPECT_TRUE(parse_csv("\xEF\xBB\xBF"
                        "a\n1\n",
                        "t.csv", ',')
                  .bom);
  EXPECT_FALSE(parse_csv("a\n1\n", "t.csv", ',').bom);
}

TEST(CsvTable, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"a,b\n\"x\ny\",1\n1\n", 4, "the row has 1 field where the header (line 1) has 2"},
      {"a,b\n1,\"open\n2,3\n", 2, "has no closing quote"},
      {"a,b\n\"q\"x,1\n", 2, "text after a field's closing quote"},
      {"", 0, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_csv(c.text, "t.csv", ',');
      // Reached only when parse_csv returns instead of throwing.
      ADD_FAILURE() << "read without error";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.file, "t.csv");
      EXPECT_EQ(end.line, c.line);
      EXPECT_NE(end.message.find(c.says), std::string::npos) << end.message;
    }
  }
}

}  // namespace
}  // namespace rps
