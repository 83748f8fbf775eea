// Text that comes from outside the program (the user's files, header names,
// labels, file names from the command line) on its way out.
//
// Machine-readable files (the JSON results, the CSV tables) keep such text
// exactly; they only need it to be valid UTF-8, since the user's editor may
// have written Latin-1 and a title of 72 bytes may end inside a character.
//
// Text for people (the console, standard error, DETAILS.RPS and the other
// written reports, the figure's labels) shows it escaped and bounded, so
// that no name can move the cursor, clear a screen, reverse the direction
// of a line or split a message into two lines, and no quoted value makes a
// line of megabytes:
//   - C0 controls (bytes 00 to 1F) and DEL (7F) show as \xNN, two lowercase
//     hexadecimal digits ("\x1b", "\x0a");
//   - C1 controls (U+0080 to U+009F) and the bidirectional embeddings,
//     overrides and isolates (U+202A to U+202E, U+2066 to U+2069) show as
//     \uNNNN, four lowercase digits ("\u0085", "\u202e");
//   - each byte of ill-formed UTF-8 shows as \xNN ("\xe9" for a Latin-1 é);
//   - everything else, backslashes included, is kept as it is.
// A shown text longer than its bound keeps its first characters and says
// how many bytes of the original were left out: "abc… (99997 more bytes)".
// A list that does not fit ends in "… and N more".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rps {

// The longest line that a message for people may have, in bytes.
constexpr std::size_t kMaxMessageLine = 1000;
// The bound of one quoted text (a name, a label, a value) in a message, and
// of a file name.
constexpr std::size_t kShownText = 160;
constexpr std::size_t kShownFileName = 300;
// The bound of a list of outside values in a message.
constexpr std::size_t kShownList = 400;

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement for each maximal subpart of an ill-formed sequence (the
// practice that Unicode recommends, section 3.9): a lead byte with the
// continuation bytes that fit it, or a single byte that no sequence can
// start with. Overlong forms, surrogates (U+D800 to U+DFFF) and code points
// above U+10FFFF are ill-formed. Valid text comes back unchanged.
std::string valid_utf8(std::string_view text);

// `text` escaped as above, whole.
std::string shown(std::string_view text);
// `text` escaped, cut after at most `max_bytes` bytes of escaped text (never
// inside a character or an escape), with "… (N more bytes)" after a cut.
std::string shown(std::string_view text, std::size_t max_bytes);
// The same in double quotes: "\"abc\"", or "\"abc…\" (N more bytes)".
std::string in_quotes(std::string_view text, std::size_t max_bytes = kShownText);
// `text` as shown() shows it, with the five characters that HTML gives a
// meaning (& < > " ') written as character references: for the element
// content and the quoted attribute values of a page, where no name can open
// a tag, end an attribute or start a script.
std::string html_escaped(std::string_view text);
// A file name from the command line or a path for a message.
inline std::string shown_file(std::string_view name) { return shown(name, kShownFileName); }

// Items of outside text (each escaped and bounded by kShownText) joined by
// `separator` into at most `max_bytes` bytes, then "… and N more" for the
// items left out. With `quote` each item stands in double quotes.
std::string shown_list(const std::vector<std::string>& items, std::string_view separator = ", ",
                       bool quote = false, std::size_t max_bytes = kShownList);

// `text` with every character that shown() escapes, except ill-formed
// bytes, replaced by blanks, one blank for each of its bytes: for a field of
// fixed width (the title), whose columns must stay where they are. Bytes
// that are not UTF-8 (Latin-1 text) are kept.
std::string blanked(std::string_view text);

// A finished line of text cut to at most `max_bytes` bytes without splitting
// a character, with "… (N more bytes)" after a cut. A last guard for lines
// built from several shown parts.
std::string bounded_line(std::string_view line, std::size_t max_bytes = kMaxMessageLine);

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
