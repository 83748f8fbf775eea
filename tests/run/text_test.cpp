// Outside text on its way out: made valid UTF-8 for the machine-readable
// files (each maximal subpart of an ill-formed sequence becomes one U+FFFD),
// and shown escaped and bounded for people.
#include "run/text.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ShownText, EscapesControlsDirectionOverridesAndIllFormedBytes) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text and a backslash", "Dr. Ames \\ caf\xC3\xA9 \xE2\x82\xAC",
       "Dr. Ames \\ caf\xC3\xA9 \xE2\x82\xAC"},
      {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line breaks and a tab", "one\r\ntwo\tthree", "one\\x0d\\x0atwo\\x09three"},
      {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
      {"C1 controls", "\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F\xC2\xA0",
       "\\u0080\\u0085\\u009b\\u009f\xC2\xA0"},
      {"bidi overrides", "\xE2\x80\xAA\xE2\x80\xAEtxt\xE2\x80\xAC", "\\u202a\\u202etxt\\u202c"},
      {"bidi isolates", "\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA", "\\u2066\\u2069\xE2\x81\xAA"},
      {"neighbours kept", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5"},
      {"Latin-1 bytes", "caf\xE9 \x9B", "caf\\xe9 \\x9b"},
      {"a sequence cut short", "ab\xE2\x80", "ab\\xe2\\x80"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.in), c.out);
    // What is shown holds nothing that shown() would change again, and is
    // valid UTF-8.
    EXPECT_EQ(shown(shown(c.in)), shown(c.in));
    EXPECT_EQ(valid_utf8(shown(c.in)), shown(c.in));
  }
}

// An independent account of the escapes: Python's decoder with its
// backslashreplace handler (one \xNN for each byte that does not decode),
// then the control and direction characters as \xNN and \uNNNN.
TEST(ShownText, AgreesWithPythonsDecoder) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is needed";
  const unsigned char bytes[] = {0x00, 0x0A, 0x1B, 0x41, 0x5C, 0x7F, 0x80, 0x85, 0x9F,
                                 0xA0, 0xAA, 0xAE, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE2,
                                 0x81, 0xA6, 0xA9, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::mt19937 gen(7);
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
      "def show(ch):\n"
      "    c = ord(ch)\n"
      "    if c < 0x20 or c == 0x7f: return '\\\\\\\\x%02x' % c\n"
      "    if 0x80 <= c <= 0x9f or 0x202a <= c <= 0x202e or 0x2066 <= c <= 0x2069:\n"
      "        return '\\\\\\\\u%04x' % c\n"
      "    return ch\n"
      "for l in open(sys.argv[1]):\n"
      "    t = bytes.fromhex(l).decode('utf-8', 'backslashreplace')\n"
      "    print(' '.join('%02X' % b for b in ''.join(map(show, t)).encode('utf-8')) + ' ')\n"
      "\" '" +
      (dir / "in.txt").string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::istringstream expected(test::read_file(dir / "out.txt"));
  std::string line;
  for (const auto& s : inputs) {
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(hex(shown(s)), line) << "input " << hex(s);
  }
}

TEST(ShownText, LongTextsAndListsAreCutAndSayWhatWasLeftOut) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // A text cut: its first bytes, never half an escape or a character, and
  // the count of the bytes of the original that were left out.
  EXPECT_EQ(shown("abcdef", 6), "abcdef");
  EXPECT_EQ(shown("abcdefg", 6), "abcdef" + ellipsis + " (1 more byte)");
  EXPECT_EQ(shown("ab\x1b"
                  "cdef",
                  4),
            "ab" + ellipsis + " (5 more bytes)");
  EXPECT_EQ(shown("ab\xC3\xA9xyz", 3), "ab" + ellipsis + " (5 more bytes)");
  EXPECT_EQ(in_quotes("abc"), "\"abc\"");
  EXPECT_EQ(in_quotes(std::string(100000, 'x'), 10),
            "\"" + std::string(10, 'x') + ellipsis + "\" (99990 more bytes)");
  // A text of megabytes shown in a bounded message stays short.
  const std::string huge(4u << 20, '\x1b');
  EXPECT_LE(shown(huge, kShownText).size(), kShownText + 40);

  std::vector<std::string> levels;
  for (int k = 0; k < 100001; ++k) levels.push_back(std::to_string(k));
  const std::string list = shown_list(levels);
  EXPECT_LE(list.size(), kShownList + 30);
  EXPECT_EQ(list.rfind("0, 1, 2, ", 0), 0u);
  const std::string tail = list.substr(list.rfind(ellipsis));
  const long shown_items = std::count(list.begin(), list.end(), ',') + 1;
  EXPECT_EQ(tail, ellipsis + " and " + std::to_string(100001 - shown_items) + " more");
  EXPECT_EQ(shown_list({"a", "b\n"}, "; ", true), "\"a\"; \"b\\x0a\"");
  // Each item is bounded too: one label of 100 KB does not fill the list.
  const std::string one = shown_list({std::string(100000, 'L'), "next"});
  EXPECT_LE(one.size(), kShownList);
  EXPECT_NE(one.find("next"), std::string::npos);

  EXPECT_EQ(bounded_line("short"), "short");
  const std::string cut = bounded_line(std::string(2000, 'x') + "\xC3\xA9", 1000);
  EXPECT_LE(cut.size(), 1000u);
  EXPECT_EQ(valid_utf8(cut), cut);
}

TEST(ShownText, BlankedKeepsTheColumnsOfAFixedField) {
  // The title's rule: what shown() escapes becomes blanks, byte for byte;
  // Latin-1 bytes and other characters are kept.
  EXPECT_EQ(blanked("a\x1b[2J\tb"), "a [2J b");
  EXPECT_EQ(blanked("x\xE2\x80\xAEy\xC2\x85z"), "x   y  z");
  EXPECT_EQ(blanked("caf\xE9 caf\xC3\xA9"), "caf\xE9 caf\xC3\xA9");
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
