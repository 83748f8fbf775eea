// What every text for people must be, whatever the user's files and
// arguments hold: lines of at most 1,000 bytes, ended by CR LF or LF, with
// no control character (C0, DEL, C1) and no change of direction (the
// bidirectional embeddings, overrides and isolates) inside them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rps::test {

// Empty when `text` is such lines, else what is wrong and where.
inline std::string shown_text_problem(std::string_view text, std::size_t max_line = 1000) {
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '\n' || (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      const std::size_t length = i - line_start;
      if (length > max_line) {
        return "a line of " + std::to_string(length) + " bytes at byte " +
               std::to_string(line_start);
      }
      if (u == '\r') ++i;
      line_start = i + 1;
      continue;
    }
    const auto next = [&](std::size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const bool c0 = u < 0x20 || u == 0x7F;
    const bool c1 = u == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F;
    const bool bidi = u == 0xE2 && ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                                    (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
    if (c0 || c1 || bidi) {
      return "a control character (byte " + std::to_string(u) + ") at byte " + std::to_string(i);
    }
  }
  if (text.size() - line_start > max_line) return "a last line of more than the bound";
  return "";
}

}  // namespace rps::test
