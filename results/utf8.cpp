#include "results/utf8.h"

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

}  // namespace rps
