// Text made valid UTF-8: well-formed text is kept, and each maximal subpart
// of an ill-formed sequence becomes one U+FFFD.
#include "results/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rps {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Writes a byte as two hex digits and a space, so C3 A9 gives "C3 A9 " and an empty string gives
// an empty one. The space after the last byte matters: the Python script below prints one too.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  // A plain char may be signed; 0xC3 would then be negative and c >> 4 no index from 0 to 15.
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
    h += ' ';
  }
  return h;
}

// The first and last code point of each range of well-formed sequences.
const std::string kEdges =
    "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
    "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";

TEST(ValidUtf8, KeepsWellFormedTextAndReplacesMaximalSubparts) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::string r = kReplacement;
  // The string with a NUL is given its length, as a literal alone would end at the NUL. Literals
  // are split where b, c or d follows a hex escape, which would otherwise take the letter in as a
  // digit. F0 8F BF BF gives four replacements because F0 needs a second byte from 90 to BF: F0
  // stands alone and three lone continuation bytes follow. F0 9D 84 is a valid beginning and gives
  // one.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII with a NUL", std::string("a\0b~\x7F", 5), std::string("a\0b~\x7F", 5)},
      {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four bytes", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      // U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF
      {"edges of the ranges", kEdges, kEdges},
      {"Latin-1 byte", "caf\xE9 au lait", "caf" + r + " au lait"},
      {"Latin-1 bytes in a row", "\xE9\xE8", r + r},
      {"cut at the end after 1 of 2", "ab\xC3", "ab" + r},
      {"cut at the end after 2 of 3", "ab\xE2\x82", "ab" + r},
      {"cut at the end after 3 of 4", "\xF0\x9D\x84", r},
      {"cut before ASCII", "\xE2\x82x", r + "x"},
      {"lone continuation bytes", "\x80\xBF", r + r},
      {"overlong 2 bytes", "\xC0\xAF\xC1\xBF", r + r + r + r},
      {"overlong 3 bytes", "\xE0\x80\xAF", r + r + r},
      {"overlong 4 bytes", "\xF0\x8F\xBF\xBF", r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"low surrogate", "\xED\xBF\xBF", r + r + r},
      {"above 10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead beyond F4", "\xF5\x80\xFF", r + r + r},
      // The example of the Unicode standard, table 3-8.
      {"Unicode's example",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(valid_utf8(c.in)), hex(c.out));
  }
}

// Python's UTF-8 decoder replaces errors by the same practice: random byte
// strings, rich in lead and continuation bytes, give the same text.
TEST(ValidUtf8, AgreesWithPythonsDecoder) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is needed";
  // The continuation bytes sit at the edges of what may come second: from A0 after E0, up to 9F
  // after ED, from 90 after F0, up to 8F after F4.
  const unsigned char bytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 gen(5);
  // Both ends are included, so pick gives 0 to 21 for the 22 one-byte elements.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof bytes - 1), length(1, 8);
  std::vector<std::string> inputs;
  std::string listing;
  for (int n = 0; n < 2000; ++n) {
    std::string s;
    for (std::size_t k = length(gen); k > 0; --k) s += static_cast<char>(bytes[pick(gen)]);
    inputs.push_back(s);
    listing += hex(s) + "\n";
  }
  test::TempDir dir;
  test::write_file(dir / "in.txt", listing);
  // The shell gets the script in double quotes, so its own strings use single ones.
  const std::string cmd =
      "python3 -c \"import sys\n"
      "for l in open(sys.argv[1]):\n"
      "    b = bytes.fromhex(l)\n"
      "    t = b.decode('utf-8', 'replace').encode('utf-8')\n"
      "    print(' '.join('%02X' % c for c in t) + ' ')\n"
      "\" '" +
      (dir / "in.txt").string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::istringstream expected(test::read_file(dir / "out.txt"));
  std::string line;
  for (const auto& s : inputs) {
    // Lines are matched to inputs by order alone, so output that ends early stops the test.
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(hex(valid_utf8(s)), line) << "input " << hex(s);
  }
}

// Text cut to a number of display columns: a wide character takes two, a
// combining mark none and stays with its letter, the ellipsis one; what
// comes back is valid UTF-8, and no longer than the bound whatever the
// length of the text.
TEST(ShortenedText, CutsByDisplayWidthWithAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6", han = "\xE6\xBC\xA2", acute = "e\xCC\x81";
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
  };
  struct Case {
    const char* name;
    std::string in;
    int columns;
    std::string out;
  };
  const Case cases[] = {
      {"short", "Ames", 40, "Ames"},
      {"exactly the width", std::string(10, 'A'), 10, std::string(10, 'A')},
      {"one column too many", std::string(11, 'A'), 10, std::string(9, 'A') + ellipsis},
      {"wide characters", times(han, 10), 10, times(han, 4) + ellipsis},
      {"wide characters that fit", times(han, 5), 10, times(han, 5)},
      {"combining marks stay with their letter", times(acute, 20), 10, times(acute, 9) + ellipsis},
      {"a run of zero-width characters", "a" + times("\xE2\x80\x8B", 1000), 10,
       "a" + times("\xE2\x80\x8B", 18) + ellipsis},
      {"bytes that are no UTF-8", times("\xFF", 100), 5, times("\xEF\xBF\xBD", 4) + ellipsis},
      {"a character cut short at the end", "ab\xE6\xBC", 10, "ab\xEF\xBF\xBD"},
      {"no room but for the ellipsis", "abc", 0, ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(shortened_text(c.in, c.columns)), hex(c.out));
  }
  // A name of 16 MB: only its beginning is read.
  const std::string huge(16u << 20, 'x');
  EXPECT_EQ(shortened_text(huge, 40), std::string(39, 'x') + ellipsis);
  // Random bytes: always valid, within the bound.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 500; ++n) {
    std::string in;
    for (int k = 0; k < 300; ++k) in += static_cast<char>(byte(gen));
    const std::string out = shortened_text(in, 12);
    EXPECT_EQ(valid_utf8(out), out) << hex(in);
    EXPECT_LE(out.size(), 4u * 24u + 3u);
  }
  EXPECT_EQ(display_width(U'A'), 1);
  EXPECT_EQ(display_width(U'\u6F22'), 2);
  EXPECT_EQ(display_width(U'\U0001F600'), 2);
  EXPECT_EQ(display_width(U'\u0301'), 0);
  EXPECT_EQ(display_width(U'\u00E9'), 1);
}

}  // namespace
}  // namespace rps
