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

}  // namespace rps
