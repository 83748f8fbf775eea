/*
 * Pins down, with hand-written expected texts and values, how numbers are laid out in fixed-width
 * output fields and how numbers, titles and lines are read back. On the input side, text goes into
 * a string stream, a LineReader cuts it into counted lines, and either a fixed-column function or
 * a FreeRead takes values from that reader. Bad input surfaces as a thrown RunEnd that carries the
 * kind, file, line and message, and end_message turns it into the text shown to the user. Readers
 * are stateful: calls on one reader advance through its lines, so the order of reads in a test
 * matters.
 */
#include "run/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ios>
#include <sstream>
#include <streambuf>
#include <vector>

#include "run/run_end.h"

namespace rps {
namespace {

// Shared by the fixed-point and exponential tables. The text is w characters long, so comparing
// whole strings checks the padding as well as the digits.
struct FixCase {
  double value;
  int w, d;
  const char* text;
};

TEST(FixedPointField, RoundsPadsAndOverflows) {
  // The sign, the digits and the point all count against w. For -0.5 with d = 3, "-.500" fills 5
  // columns exactly, and a sixth column makes room for the 0. The last row is exact in binary,
  // because doubles near 1e15 are 0.125 apart, so its .5 must survive.
  const FixCase cases[] = {
      {0.5, 8, 3, "   0.500"},   // leading 0 when there is room
      {-100.0, 6, 2, "******"},  // does not fit
      {0.5, 4, 3, ".500"},       // no room for the 0
      {-0.5, 5, 3, "-.500"},
      {-0.5, 6, 3, "-0.500"},
      {1.5, 9, 2, "     1.50"},
      {0.125, 6, 2, "  0.13"},  // exact tie: away from zero
      {-0.125, 6, 2, " -0.13"},
      {2.5, 3, 0, " 3."},  // fix(w.0) keeps its point
      {-2.5, 4, 0, " -3."},
      {0.3, 7, 0, "     0."},
      {-0.3, 7, 0, "     0."},  // rounds to zero: no minus sign
      {-0.0004, 8, 3, "   0.000"},
      {-0.0005, 8, 3, "  -0.001"},  // 0.0005 is not exact in binary: below the tie
      {0.9996, 5, 3, "1.000"},      // rounding carries into the integer part
      {9.9996, 5, 3, "*****"},      // carries past the field
      {3.25, 10, 8, "3.25000000"},
      {10.0, 10, 8, "**********"},
      {-200000.0, 7, 0, "*******"},
      {-200000.0, 22, 6, "        -200000.000000"},
      {1.0 / 3.0, 20, 10, "        0.3333333333"},
      {0.1, 20, 10, "        0.1000000000"},
      {1e-11, 20, 10, "        0.0000000000"},
      {2.675, 6, 2, "  2.67"},  // 2.675 is 2.67499999... in binary
      {1e15 + 0.5, 22, 1, "    1000000000000000.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_fix(c.value, c.w, c.d), c.text);
  }
}

// NaN and both infinities fill the whole width, just as a value that is too wide does, so the
// columns that follow in a line keep their place.
TEST(FixedPointField, UndefinedValuesShowAsAsterisks) {
  EXPECT_EQ(fmt_fix(std::numeric_limits<double>::quiet_NaN(), 9, 2), "*********");
  EXPECT_EQ(fmt_fix(std::numeric_limits<double>::infinity(), 6, 3), "******");
  EXPECT_EQ(fmt_fix(-std::numeric_limits<double>::infinity(), 6, 3), "******");
}

TEST(FixedPointField, TiesFoundFarBeyondTheShortPrint) {
  // 0.5 + 2^-60 lies just above the tie at 0 decimals; 2^-60 needs more
  // than 20 guard digits to be seen.
  const double above = 0.5 + 0x1p-52;
  // The sum is two steps above 0.5, about 0.50000000000000022, and the exact tie below also goes
  // up. Both must give 1.
  EXPECT_EQ(fmt_fix(above, 3, 0), " 1.");
  EXPECT_EQ(fmt_fix(0.5, 3, 0), " 1.");
  // This is the largest double below 0.5. Adding 0.5 to it in double arithmetic gives exactly 1.0,
  // so a writer that rounds by floor(x + 0.5) would print 1 here. The decision has to come from
  // the exact value.
  const double below = 0.5 - 0x1p-54;
  EXPECT_EQ(fmt_fix(below, 3, 0), " 0.");
}

// The mantissa lies in 0.1 to 1, so the exponent is one more than in the usual notation: 1.5 is
// 0.15 x 10^1. For 9.9999999996 the nine kept digits are all 9 and the first dropped one is 9 too,
// so the mantissa becomes 0.100000000 and the exponent goes from 1 to 2. Zero is written with
// exponent +00.
TEST(ExponentialField, MantissaBelowOne) {
  const FixCase cases[] = {
      {1.5, 16, 9, " 0.150000000D+01"},          {-1.5, 16, 9, "-0.150000000D+01"},
      {0.0, 16, 9, " 0.000000000D+00"},          {1e-5, 16, 9, " 0.100000000D-04"},
      {9.9999999996, 16, 9, " 0.100000000D+02"},  // rounding carries into the exponent
      {123456789.0, 16, 9, " 0.123456789D+09"},  {1e65, 16, 9, " 0.100000000D+66"},
      {-1e-120, 16, 9, "-0.100000000-119"},  // three exponent digits drop the D
      {0.25, 14, 9, ".250000000D+00"},       // no room for the 0
      {0.1234567896, 16, 9, " 0.123456790D+00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_exp(c.value, c.w, c.d), c.text);
  }
  EXPECT_EQ(fmt_exp(std::numeric_limits<double>::quiet_NaN(), 16, 9), std::string(16, '*'));
}

// A minus sign takes a column: -1234 just fits in 5. A number that is too wide loses all its
// digits rather than showing a truncated value that could be misread.
TEST(IntegerField, RightAlignedOrAsterisks) {
  EXPECT_EQ(fmt_int(5, 6), "     5");
  EXPECT_EQ(fmt_int(-12, 6), "   -12");
  EXPECT_EQ(fmt_int(123456, 5), "*****");
  EXPECT_EQ(fmt_int(-1234, 5), "-1234");
}

TEST(PutLine, EndsWithCrLfAndReportsFailure) {
  std::ostringstream os;
  put_line(os, " BEGIN");
  EXPECT_EQ(os.str(), " BEGIN\r\n");
  std::ostringstream bad;
  // Setting badbit by hand makes the stream refuse output without needing a real device that
  // fails.
  bad.setstate(std::ios::badbit);
  // The file name decides what a failed write means: with one it ends the run, without one the
  // line is dropped silently.
  EXPECT_THROW(put_line(bad, "x", "OUTPUT.RPS"), RunEnd);
  EXPECT_NO_THROW(put_line(bad, "x"));  // the console is never an error
}

// --- Fixed-column input ---------------------------------------------------

struct IntCase {
  const char* line;
  int value;
};

// The field is 4 columns wide. Blanks are skipped wherever they stand and do not count as zeros,
// so "1 2" is 12; a comma ends the field early, so "3,45" is 3; and the fifth column is ignored,
// so "12345" is 1234. A field with nothing in it reads 0.
TEST(IntegerInputField, BlanksCommasAndExtraColumns) {
  const IntCase cases[] = {
      {"  12", 12},   {"12  other text", 12},
      {"", 0},        {"    ", 0},
      {"7", 7},       {" 7  ", 7},
      {"   7", 7},    {"1 2", 12},
      {"-999", -999}, {"3,45", 3},
      {"+5", 5},      {"12345", 1234},
      {"\t5", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(std::string(c.line) + "\n");
    LineReader r(in, "INPUT.RPS");
    EXPECT_EQ(read_int_field(r, 4, "value"), c.value);
  }
}

TEST(IntegerInputField, BadCharactersAndMissingLinesAreInputErrors) {
  for (const char* text : {"1a\n", "x\n", "-\n", "1.5\n", ""}) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    LineReader r(in, "INPUT.RPS");
    // A try block is used instead of EXPECT_THROW because the contents of the exception are
    // checked. ADD_FAILURE is reached when the read returns normally.
    try {
      read_int_field(r, 4, "NLEV");
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.kind, EndKind::InputError);
      EXPECT_EQ(e.file, "INPUT.RPS");
      EXPECT_EQ(e.line, 1);
      EXPECT_NE(e.message.find("NLEV"), std::string::npos) << e.message;
    }
  }
}

struct RealCase {
  const char* line;
  double value;
};

// With 2 implied decimals, digits without a point are divided by 100, and an exponent applies on
// top: "15E1" is 0.15 x 10 = 1.5. A written point switches the division off. In "1.25      junk"
// the number and its blanks fill columns 1-10, so the rest is not looked at. The CR LF ends check
// that the CR does not reach the number.
TEST(RealInputField, ImpliedDecimalsOnlyWithoutAPoint) {
  const RealCase cases[] = {
      {"1", 0.01},    {"100", 1.0},    {"1.0", 1.0},   {"1.5", 1.5},
      {"150", 1.5},   {"-5", -0.05},   {"2", 0.02},    {"2.5E-1", 0.25},
      {"-25", -0.25}, {"-.25", -0.25}, {"", 0.0},      {"1 5 0", 1.5},
      {"1.5d0", 1.5}, {"15E1", 1.5},   {"0.5,9", 0.5}, {"1.25      junk", 1.25},
      {".5", 0.5},    {"5.", 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(std::string(c.line) + "\r\n");
    LineReader r(in, "INPUT.RPS");
    EXPECT_EQ(read_real_field(r, 10, 2, "start"), c.value);
  }
}

TEST(RealInputField, RejectsWhatIsNotANumber) {
  // An exponent letter needs digits after it. "nan" and "inf" are listed because strtod accepts
  // them, so a reader built on it must refuse them itself. "1e999" is well formed but too large.
  for (const char* text : {"1.2.3", "abc", "1e", "1e+", "nan", "inf", "1e999"}) {
    SCOPED_TRACE(text);
    std::istringstream in(std::string(text) + "\n");
    LineReader r(in, "INPUT.RPS");
    EXPECT_THROW(read_real_field(r, 10, 2, "start"), RunEnd);
  }
}

TEST(RealInputField, TooLargeIsOutOfRangeTooSmallReadsZero) {
  // Columns 1-10 hold at most ten digits, so only an exponent can leave the
  // range of a double (its largest value is about 1.8E308). Without a point
  // the implied decimals count: 1E310 is 1E308.
  for (const char* text : {"1E400", "-1.0D309", "2.0E308", "1E100000", "1.8E308"}) {
    SCOPED_TRACE(text);
    std::istringstream in(std::string("0\n") + text + "\n");
    LineReader r(in, "INPUT.RPS");
    read_real_field(r, 10, 2, "first");
    try {
      read_real_field(r, 10, 2, "XSD(1)");
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.line, 2);
      EXPECT_EQ(e.message,
                std::string("XSD(1): number out of range (beyond the largest double, about "
                            "1.8E308) in columns 1-10, found \"") +
                    text + "\"");
    }
  }
  // Underflow is not an error, unlike overflow. The comparison treats 0.0 and -0.0 as equal, so
  // the second row checks the size of the result and not its sign.
  const RealCase cases[] = {{"1E-400", 0.0},
                            {"-5.E-999", -0.0},
                            {"17.E306", 1.7e307},
                            {"1.7E308", 1.7e308},
                            {"1E310", 1e308}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(std::string(c.line) + "\n");
    LineReader r(in, "INPUT.RPS");
    EXPECT_EQ(read_real_field(r, 10, 2, "start"), c.value);
  }
}

// Each call takes one whole line. The CR is not counted as a title character, and the 80-character
// line is cut to 72.
TEST(TitleField, PaddedToSeventyTwoColumns) {
  std::istringstream in("ABC\r\n" + std::string(80, 'x') + "\n");
  LineReader r(in, "INPUT.RPS");
  EXPECT_EQ(read_title_field(r, 72), "ABC" + std::string(69, ' '));
  EXPECT_EQ(read_title_field(r, 72), std::string(72, 'x'));
}

TEST(TitleField, ControlCharactersBecomeBlanks) {
  // Every byte below 32 and 127 is a blank in the title; bytes from 128 on
  // (here UTF-8 "é" and a Latin-1 "é") stay as they are.
  struct Case {
    std::string line, title;
  };
  // The explicit length 3 is needed because a string built from a plain literal would end at the
  // NUL. Control characters are replaced one for one, so the text after them keeps its columns.
  const Case cases[] = {
      {std::string("A\0B", 3), "A B"},
      {"red \x1b[31mtext\x1b[0m", "red  [31mtext [0m"},
      {"lone\rCR", "lone CR"},
      {"tab\there", "tab here"},
      {"bell\a, DEL\x7f, 31\x1f", "bell , DEL , 31 "},
      {"Caf\xc3\xa9 caf\xe9 \xff", "Caf\xc3\xa9 caf\xe9 \xff"},
      {"trailing CR LF", "trailing CR LF"},  // the line end is not part of the title
  };
  std::string text;
  for (const auto& c : cases) text += c.line + "\r\n";
  std::istringstream in(text);
  LineReader r(in, "INPUT.RPS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The padding is counted in bytes: the two-byte UTF-8 letter uses up two of the 72 columns.
    EXPECT_EQ(read_title_field(r, 72), c.title + std::string(72 - c.title.size(), ' '));
  }
}

// --- Lines ----------------------------------------------------------------

constexpr std::size_t kMax = LineReader::kMaxLength;

TEST(InputLines, LongestLineReadsAndOneMoreIsAnInputError) {
  struct Case {
    const char* name;
    std::string text;
    int line;  // of the error, 0 when the file reads
  };
  const std::string longest(kMax, 'x');
  const Case cases[] = {
      {"longest with LF", "1\n" + longest + "\n2\n", 0},
      {"longest with CR LF", "1\r\n" + longest + "\r\n2\r\n", 0},
      {"longest, last, no line end", "1\n2\n" + longest, 0},
      {"one more with CR LF", "1\n" + longest + "y\r\n2\n", 2},
      {"one more, last, no line end", "1\n" + longest + "y", 2},
      {"a line of 1 MB", "1\n" + std::string(1 << 20, '7') + "\n2\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    LineReader r(in, "DATA.RPS");
    std::string line;
    std::vector<std::size_t> sizes;
    try {
      while (r.next_line(line)) sizes.push_back(line.size());
      EXPECT_EQ(c.line, 0) << "no error";
      // The rows that read hold three lines, one of them of the full length. Checking both shows
      // that the long line arrived whole and was not split.
      EXPECT_EQ(sizes.size(), 3u);
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), kMax), sizes.end());
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(end_message(e),
                " <<ERROR>>  DATA.RPS line 2: the line is longer than 65536 characters; run "
                "stopped.");
    }
  }
}

TEST(InputLines, ChunkBoundariesAndLineEndsReadAsWritten) {
  // Lines of lengths near the multiples of the reader's chunks, with LF or
  // CR LF ends, empty lines, and a last line without a line end.
  std::vector<std::string> want;
  std::string text;
  std::size_t n = 0;
  // The lengths run over 0-3, 4095-4098, 8190-8193 and the last four up to the limit. The counter
  // n runs on across both loops, so LF and CR LF alternate and the fill letter changes from line
  // to line.
  for (std::size_t base : {std::size_t{0}, std::size_t{4095}, std::size_t{8190}, kMax - 3}) {
    for (std::size_t extra = 0; extra <= 3; ++extra, ++n) {
      std::string line(base + extra, static_cast<char>('a' + n % 26));
      if (!line.empty()) line[0] = '\0';  // a NUL is text like any other
      want.push_back(line);
      text += line + (n % 2 == 0 ? "\n" : "\r\n");
    }
  }
  want.push_back("last");
  text += "last";
  std::istringstream in(text);
  LineReader r(in, "DATA.RPS");
  std::string line;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(r.next_line(line)) << "line " << i + 1;
    EXPECT_EQ(line, want[i]) << "line " << i + 1;
    EXPECT_EQ(r.line_number(), static_cast<int>(i + 1));
  }
  // Asked twice, so that reaching the end is a lasting state and a further call does not fail or
  // return the last line again.
  EXPECT_FALSE(r.next_line(line));
  EXPECT_FALSE(r.next_line(line));
}

// A file of one line without end, served in small pieces, that counts how
// much of it has been taken.
class EndlessLine : public std::streambuf {
 public:
  // Characters handed over minus those still unread in the buffer: after one refill of 1000 and 10
  // characters read, 1000 - 990 = 10.
  std::size_t taken() const { return served_ - static_cast<std::size_t>(egptr() - gptr()); }

 protected:
  // Called when the buffer is used up. It returns the next character without consuming it, as the
  // stream buffer contract asks, and never signals the end of the file.
  int_type underflow() override {
    piece_.fill('x');
    setg(piece_.data(), piece_.data(), piece_.data() + piece_.size());
    served_ += piece_.size();
    return traits_type::to_int_type('x');
  }

 private:
  std::array<char, 1000> piece_{};
  std::size_t served_ = 0;
};

TEST(InputLines, MemoryStaysBoundedOnAnEndlessLine) {
  EndlessLine source;
  std::istream in(&source);
  LineReader r(in, "INPUT.RPS");
  std::string line;
  EXPECT_THROW(r.next_line(line), RunEnd);
  // The reader stops within the bound and a CR, whatever follows.
  EXPECT_LE(source.taken(), kMax + 2);
  // The factor 2 allows for a string that doubles its capacity as it grows, while still ruling out
  // growth with the length of the input.
  EXPECT_LE(line.capacity(), 2 * (kMax + 2));
}

// A file whose reading fails.
class UnreadableFile : public std::streambuf {
 protected:
  // The throw stands for a device error. A reader that took it for the end of the file would
  // return false and let a partly read file pass as complete.
  int_type underflow() override { throw std::ios_base::failure("device error"); }
};

TEST(InputLines, AFailedReadIsAnInputError) {
  UnreadableFile source;
  std::istream in(&source);
  LineReader r(in, "DATA.RPS");
  std::string line;
  try {
    r.next_line(line);
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.line, 1);
    EXPECT_EQ(e.message, "the file cannot be read");
  }
}

// --- Free format ---------------------------------------------------------------

TEST(FreeFormat, SeparatorsLineEndsAndRepeats) {
  // Blanks, commas, tabs and line ends all separate values, and the empty line is skipped. The
  // comma after 5 followed by a line end does not create an empty value, and 2*0.5 supplies 0.5
  // twice.
  std::istringstream in("1 2,3\t4\r\n\r\n 5,\n2*0.5 rest\n9\n");
  LineReader r(in, "DATA.RPS");
  {
    FreeRead op(r, "the table");
    for (double want : {1.0, 2.0, 3.0, 4.0, 5.0, 0.5, 0.5}) EXPECT_EQ(op.next_real("v"), want);
  }
  // A new read starts on a new line: "rest" is never read.
  FreeRead op(r, "the next");
  EXPECT_EQ(op.next_int("n"), 9);
}

TEST(FreeFormat, SpreadOverAnyLinesReadsTheSame) {
  std::istringstream one("1 2 3 4 5 6 7 8 9\n");
  std::istringstream many("1\n2 3\n\n4 5 6 7\n8\n9\n");
  LineReader a(one, "DATA.RPS"), b(many, "DATA.RPS");
  FreeRead oa(a, "x"), ob(b, "x");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(oa.next_real("v"), ob.next_real("v"));
}

TEST(FreeFormat, NoImpliedDecimalsAndIntegerRules) {
  // Without a point, 12 is 12.0 here; a fixed field with 2 implied decimals would give 0.12. Real
  // and integer reads can follow each other within one FreeRead.
  std::istringstream in("12 1.5D+01 2.5e-1 3\n");
  LineReader r(in, "DATA.RPS");
  FreeRead op(r, "x");
  EXPECT_EQ(op.next_real("a"), 12.0);
  EXPECT_EQ(op.next_real("b"), 15.0);
  EXPECT_EQ(op.next_real("c"), 0.25);
  EXPECT_EQ(op.next_int("d"), 3);
}

TEST(FreeFormat, NumbersBeyondTheRangeOfADouble) {
  // The value digits x 10^exponent is out of range when its leading digit
  // stands for 10^309 or more, however the digits and the exponent share it;
  // below the smallest subnormal it reads 0.
  const std::string zeros400(400, '0');
  struct Case {
    std::string token;
    double value;  // when it reads
    bool reads;
  };
  // Digits and exponent must be combined before the range is judged. "0.001e312" is 10^309 and
  // fails, while 1 with 400 zeros and e-100 is 1e300 and reads. A 1 in the 401st decimal with e500
  // is 10^(500-401) = 1e99. With 308 zeros, 2 is beyond the largest double but 1 is not.
  const Case cases[] = {
      {"1" + zeros400, 0, false},
      {"-1" + zeros400 + ".5", 0, false},
      {"1e400", 0, false},
      {"0.001e312", 0, false},
      {"2" + std::string(308, '0'), 0, false},
      {"1" + std::string(308, '0'), 1e308, true},
      {"1" + zeros400 + "e-100", 1e300, true},
      {"0." + zeros400 + "1e500", 1e99, true},
      {"0." + zeros400 + "1", 0.0, true},
      {"1e-400", 0.0, true},
      {"-" + zeros400 + "7", -7.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 12) + "... of " + std::to_string(c.token.size()));
    std::istringstream in("5\n" + c.token + " 9\n");
    LineReader r(in, "DATA.RPS");
    FreeRead op(r, "the full table");
    EXPECT_EQ(op.next_real("the frequency of cell 1"), 5.0);
    try {
      EXPECT_EQ(op.next_real("the frequency of cell 2"), c.value);
      EXPECT_TRUE(c.reads) << "no error";
    } catch (const RunEnd& e) {
      EXPECT_FALSE(c.reads) << e.message;
      EXPECT_EQ(e.line, 2);
      // A result of 0 from find means that the message begins with this text. The name given to
      // next_real and the one given to FreeRead are joined by "of".
      EXPECT_EQ(e.message.find("the frequency of cell 2 of the full table: number out of range "
                               "(beyond the largest double, about 1.8E308), found \""),
                0u)
          << e.message;
    }
  }
  // A long token shows its beginning and its length.
  std::istringstream in("1" + zeros400 + "\n");
  LineReader r(in, "DATA.RPS");
  FreeRead op(r, "the full table");
  try {
    op.next_real("the frequency of cell 1");
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& e) {
    // The token is cut to its first 32 characters, the 1 and 31 zeros, and the length of 401
    // counts the whole token.
    EXPECT_EQ(end_message(e),
              " <<ERROR>>  DATA.RPS line 1: the frequency of cell 1 of the full table: number out "
              "of range (beyond the largest double, about 1.8E308), found \"1" +
                  std::string(31, '0') + "...\" (401 characters); run stopped.");
  }
}

TEST(FreeFormat, ErrorsNameFileLineAndValue) {
  struct Case {
    const char* text;
    bool integer;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"1 2\nx\n", false, 2, "\"x\""}, {"1 2\n1.5\n", true, 2, "\"1.5\""},
      {"1 2\n", false, 2, "ends"},     {"0*4\n", false, 1, "repeat"},
      {"a*4\n", false, 1, "repeat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    LineReader r(in, "DATA.RPS");
    FreeRead op(r, "the table");
    try {
      for (int i = 0; i < 3; ++i) {
        if (c.integer && i == 2) {
          op.next_int("the count");
        } else {
          op.next_real("the frequency");
        }
      }
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.file, "DATA.RPS");
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
  }
}

TEST(RunEndMessage, DesignCheckIsTwoExactLines) {
  const RunEnd e{EndKind::DesignCheck, "INPUT.RPS", 14, ""};
  EXPECT_EQ(end_message(e),
            " <<ERROR>>  Varying panel design requires dichotomous\r\n"
            "            data (MC = 2); run stopped.");
  const RunEnd io{EndKind::InputError, "DATA.RPS", 3, "bad"};
  EXPECT_EQ(end_message(io), " <<ERROR>>  DATA.RPS line 3: bad; run stopped.");
  // The exit statuses are the numbers that users' scripts test.
  EXPECT_EQ(kExitConverged, 0);
  EXPECT_EQ(kExitError, 1);
  EXPECT_EQ(kExitLimit, 2);
  // Reaching the limit has its own status, so a script can tell it from the three kinds of error,
  // which share one.
  EXPECT_EQ(exit_status(EndKind::LimitReached), kExitLimit);
  EXPECT_EQ(exit_status(EndKind::InputError), kExitError);
  EXPECT_EQ(exit_status(EndKind::UndefinedStart), kExitError);
  EXPECT_EQ(exit_status(EndKind::DesignCheck), kExitError);
}

}  // namespace
}  // namespace rps
