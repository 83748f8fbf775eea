#include "run/text.h"

#include <algorithm>
#include <cstddef>

namespace rps {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER

// The length of the sequence that lead byte `b` starts (1 to 4), 0 for a
// byte that starts none: a continuation byte 80..BF, C0 and C1 (which
// could only start an overlong form of ASCII) and F5..FF (beyond U+10FFFF).
std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// Whether `b` may follow at position k (1 to 3) of the sequence led by
// `lead`. Only the second byte depends on the lead: it excludes the
// overlong forms (after E0 and F0), the surrogates (after ED) and the code
// points above U+10FFFF (after F4). Every other continuation is 80..BF.
bool fits(unsigned char lead, std::size_t k, unsigned char b) {
  unsigned char lo = 0x80, hi = 0xBF;
  if (k == 1) {
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  }
  return lo <= b && b <= hi;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = sequence_length(lead);
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The longest prefix of the sequence that fits: all of it, or a
    // maximal subpart that is replaced as one, and the byte that did not
    // fit starts the next sequence.
    std::size_t k = 1;
    while (k < n && i + k < text.size() && fits(lead, k, static_cast<unsigned char>(text[i + k]))) {
      ++k;
    }
    if (k == n) {
      out.append(text.substr(i, n));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS

void append_escape(std::string& out, char kind, unsigned value, int digits) {
  static const char hex[] = "0123456789abcdef";
  out += '\\';
  out += kind;
  for (int d = digits - 1; d >= 0; --d) out += hex[(value >> (4 * d)) & 15];
}

// The code point of the well-formed sequence of n bytes at `s`.
unsigned code_point(const unsigned char* s, std::size_t n) {
  if (n == 1) return s[0];
  unsigned cp = s[0] & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (s[k] & 0x3Fu);
  return cp;
}

bool escaped_code_point(unsigned cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// The next unit of `text` from `i` as it is shown: one character, its
// escape, or the escape of one ill-formed byte. Returns the bytes taken.
std::size_t shown_unit(std::string_view text, std::size_t i, std::string& unit) {
  unit.clear();
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x20 || lead == 0x7F) {
    append_escape(unit, 'x', lead, 2);
    return 1;
  }
  const std::size_t n = sequence_length(lead);
  std::size_t k = n == 0 ? 0 : 1;
  while (k < n && i + k < text.size() && fits(lead, k, static_cast<unsigned char>(text[i + k]))) {
    ++k;
  }
  if (n == 0 || k < n) {
    append_escape(unit, 'x', lead, 2);  // the bytes of an ill-formed part, one by one
    return 1;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + i);
  const unsigned cp = code_point(bytes, n);
  if (escaped_code_point(cp)) {
    append_escape(unit, 'u', cp, 4);
  } else {
    unit.append(text.substr(i, n));
  }
  return n;
}

std::string more_bytes(std::size_t n) {
  return std::string(kEllipsis) + " (" + std::to_string(n) +
         (n == 1 ? " more byte)" : " more bytes)");
}

// Escapes `text` into `out` while the result stays within `max_bytes`;
// returns the bytes of `text` taken.
std::size_t escape_into(std::string& out, std::string_view text, std::size_t max_bytes) {
  std::string unit;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t taken = shown_unit(text, i, unit);
    if (out.size() + unit.size() > max_bytes) break;
    out += unit;
    i += taken;
  }
  return i;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, static_cast<std::size_t>(-1));
  return out;
}

std::string html_escaped(std::string_view text) {
  const std::string plain = shown(text);
  std::string out;
  out.reserve(plain.size() + plain.size() / 8);
  for (const char c : plain) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string shown(std::string_view text, std::size_t max_bytes) {
  std::string out;
  const std::size_t taken = escape_into(out, text, max_bytes);
  if (taken < text.size()) out += more_bytes(text.size() - taken);
  return out;
}

std::string blanked(std::string_view text) {
  std::string out(text);
  std::string unit;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t taken = shown_unit(text, i, unit);
    const bool ill_formed = taken == 1 && static_cast<unsigned char>(text[i]) >= 0x80;
    if (!ill_formed && unit.size() != taken) out.replace(i, taken, taken, ' ');
    i += taken;
  }
  return out;
}

std::string in_quotes(std::string_view text, std::size_t max_bytes) {
  std::string out = "\"";
  const std::size_t taken = escape_into(out, text, max_bytes + 1);
  if (taken == text.size()) return out + "\"";
  return out + kEllipsis + "\" (" + std::to_string(text.size() - taken) +
         (text.size() - taken == 1 ? " more byte)" : " more bytes)");
}

std::string shown_list(const std::vector<std::string>& items, std::string_view separator,
                       bool quote, std::size_t max_bytes) {
  std::string out;
  std::size_t k = 0;
  for (; k < items.size(); ++k) {
    const std::string item = quote ? in_quotes(items[k]) : shown(items[k], kShownText);
    const std::size_t sep = k == 0 ? 0 : separator.size();
    // The tail that says how many are left out comes on top of the bound.
    if (out.size() + sep + item.size() > max_bytes) break;
    if (k > 0) out += separator;
    out += item;
  }
  if (k < items.size()) {
    out += (k == 0 ? "" : " ") + std::string(kEllipsis) + " and " +
           std::to_string(items.size() - k) + " more";
  }
  return out;
}

std::string bounded_line(std::string_view line, std::size_t max_bytes) {
  if (line.size() <= max_bytes) return std::string(line);
  // Room for the note of what was left out (at most 30 bytes).
  std::size_t cut = max_bytes > 30 ? max_bytes - 30 : 0;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(line.substr(0, cut)) + more_bytes(line.size() - cut);
}

namespace {

// Ranges of code points, first and last, in ascending order.
struct Range {
  char32_t first, last;
};

// Combining marks, variation selectors and characters of no width.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters and the pictographs.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c) {
  const Range* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const Range& x) { return v < x.first; });
  return r != std::begin(ranges) && c <= (r - 1)->last;
}

}  // namespace

int display_width(char32_t c) {
  if (in_ranges(kZeroWidth, c)) return 0;
  if (in_ranges(kDoubleWidth, c)) return 2;
  return 1;
}

std::string shortened_text(std::string_view text, int columns) {
  columns = std::max(columns, 1);
  const std::size_t most_characters = 2 * static_cast<std::size_t>(columns);
  // Only the bytes up to the cut are read: a character, valid or replaced,
  // takes at most 4 of them, so a text longer than this is cut within it.
  const std::size_t most_bytes = 4 * most_characters + 4;
  const std::string valid = valid_utf8(text.substr(0, std::min(text.size(), most_bytes)));
  std::size_t i = 0, characters = 0;
  std::size_t cut = 0;  // the end of the last character that leaves room for the ellipsis
  int width = 0;
  while (i < valid.size()) {
    const std::size_t n = sequence_length(static_cast<unsigned char>(valid[i]));
    const int w = display_width(static_cast<char32_t>(
        code_point(reinterpret_cast<const unsigned char*>(valid.data() + i), n)));
    if (width + w > columns || characters + 1 > most_characters) break;
    width += w;
    ++characters;
    i += n;
    if (width + 1 <= columns && characters + 1 <= most_characters) cut = i;
  }
  if (i == valid.size()) return valid;           // within the limits (and so read whole)
  return valid.substr(0, cut) + "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
}

}  // namespace rps
