// The structure of a page as the tests read it: every element that is
// opened is closed, in the reverse order, and nothing is closed that was
// not opened. A browser would quietly repair a page that is not, and show
// one section inside a table of another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace rps::test {

// "" when the elements of `page` nest; else what is wrong, and where.
inline std::string html_nesting_problem(const std::string& page) {
  // Elements that have no end tag in HTML.
  const std::vector<std::string> void_elements = {"meta", "br", "img", "link", "hr", "input"};
  std::vector<std::string> open;
  for (std::size_t i = page.find('<'); i != std::string::npos; i = page.find('<', i + 1)) {
    if (page.compare(i, 2, "<!") == 0) continue;  // the doctype
    const std::size_t end = page.find('>', i);
    if (end == std::string::npos) return "a tag without its end at byte " + std::to_string(i);
    const bool closing = page[i + 1] == '/';
    const std::size_t from = i + (closing ? 2 : 1);
    const std::size_t name_end = page.find_first_of(" \t\r\n/>", from);
    const std::string name = page.substr(from, name_end - from);
    if (closing) {
      if (open.empty() || open.back() != name) {
        return "</" + name + "> at byte " + std::to_string(i) + " closes " +
               (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
      }
      open.pop_back();
    } else if (page[end - 1] != '/') {
      bool is_void = false;
      for (const std::string& v : void_elements) is_void = is_void || v == name;
      if (!is_void) open.push_back(name);
      // A style sheet's text is no markup (its selectors hold '>').
      if (name == "style") i = page.find("</style>", end) - 1;
    }
    i = std::max(i, end);
  }
  if (!open.empty()) return "<" + open.back() + "> is never closed";
  return "";
}

}  // namespace rps::test
