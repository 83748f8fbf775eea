// Text that other programs and libraries read as UTF-8: the JSON results
// and the text of the figure. The title and the file names come from the
// user's files and command line as bytes, in whatever encoding the user's
// editor wrote (Latin-1, say), and a title of 72 bytes may end inside a
// character; such text is made valid before it is written.
#pragma once

#include <string>
#include <string_view>

namespace rps {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement for each maximal subpart of an ill-formed sequence (the
// practice that Unicode recommends, section 3.9): a lead byte with the
// continuation bytes that fit it, or a single byte that no sequence can
// start with. Overlong forms, surrogates (U+D800 to U+DFFF) and code points
// above U+10FFFF are ill-formed. Valid text comes back unchanged.
std::string valid_utf8(std::string_view text);

// The columns that code point `c` takes on a screen or in a figure: 2 for
// the wide and full-width characters of East Asian scripts and for the
// pictographs, 0 for combining marks, variation selectors and the
// zero-width characters, 1 for the others.
int display_width(char32_t c);

// `text` made valid UTF-8 and, when it takes more than `columns` display
// columns (at least 1) or holds more than 2 columns' worth of characters
// (a run of zero-width marks), cut after the last whole character that
// leaves room for an ellipsis (U+2026, one column). Text within the limits
// comes back as valid_utf8 makes it. The time is linear in the bytes read
// up to the cut, and the result never splits a character.
std::string shortened_text(std::string_view text, int columns);

}  // namespace rps
