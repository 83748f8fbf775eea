// Text made valid UTF-8: well-formed text is kept, and each maximal subpart
// of an ill-formed sequence becomes one U+FFFD.
#include "run/text.h"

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

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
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
  const unsigned char bytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 gen(5);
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
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(hex(valid_utf8(s)), line) << "input " << hex(s);
  }
}

}  // namespace
}  // namespace rps
