/*
 * Turns a table of rating counts and a vector of start values into the text of two input files,
 * one with the data and one with the control settings. Both functions build and return strings;
 * nothing is written to disk here. The table's layout steers both, so the data and the control
 * text must be made from the same table. Lines are identified by their place, and the words after
 * a value are explanation for a person.
 */
#include "import/case_files.h"

#include <cstdio>

#include "import/start_values.h"
#include "run/limits.h"
#include "run/parameter_positions.h"
#include "run/text.h"

namespace rps {

namespace {

// The line ends are already in the returned text, so it has to be written as bytes: a text-mode
// stream on Windows would turn them into CR CR LF.
constexpr const char* kEnd = "\r\n";
constexpr std::size_t kNameInComment = 32;  // characters of a name in a comment

// Text for a comment or the title: control characters shown escaped (a line
// break in a rater's name would break the file's lines), cut to `most` bytes
// without splitting a UTF-8 sequence.
std::string clean(const std::string& text, std::size_t most) {
  // The raw text is shortened before escaping, so an extremely long name is not escaped whole; the
  // exact limit is applied afterwards.
  std::string t = shown(text.substr(0, 4 * most));
  if (t.size() > most) {
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    // The cut has moved back to a lead byte, so a character crossing the limit is dropped whole:
    // with most = 32 and a two-byte character at offsets 31 and 32, 31 bytes remain.
    t.erase(cut);
  }
  return t;
}

std::string int_line(int v, const std::string& comment) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", v);
  return std::string(buf) + "      " + comment + kEnd;
}

// Right-aligns a number of up to ten characters in ten columns: 1.25 gets six blanks before it.
std::string real_line(double v, const std::string& comment) {
  const std::string t = real_text(v);
  return std::string(10 - t.size(), ' ') + t + " " + comment + kEnd;
}

// Takes a zero-based rater index; a rater without a name is identified by the column number
// instead.
std::string rater(const Ratings& ratings, int i) {
  const std::string& name = ratings.raters[static_cast<std::size_t>(i)];
  return name.empty() ? "column " + std::to_string(ratings.columns[static_cast<std::size_t>(i)])
                      : clean(name, kNameInComment);
}

}  // namespace

std::string real_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string t = buf;
  while (t.size() > 1 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
  // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0.0"; the sign is
  // dropped here.
  if (t == "-0.0") t = "0.0";
  return t;
}

std::string data_text(const CaseTable& table) {
  std::string out;
  switch (table.layout) {
    case Layout::Full:
      for (std::size_t c = 0; c < table.counts.size(); ++c) {
        out += std::to_string(table.counts[c]);
        // Breaks the line after every table.levels counts: with 3 levels, 9 counts give three
        // lines.
        out += (c + 1) % static_cast<std::size_t>(table.levels) == 0 ? kEnd : " ";
      }
      break;
    case Layout::Indexed:
      // The number of listed cells comes first, then one line per cell with its levels followed by
      // its count.
      out += std::to_string(table.listed.size()) + kEnd;
      for (const IndexedCell& cell : table.listed) {
        for (int l : cell.levels) out += std::to_string(l) + " ";
        out += std::to_string(cell.count) + kEnd;
      }
      break;
    case Layout::Panel:
      for (std::size_t k = 0; k < table.counts.size(); ++k) {
        out += (k == 0 ? "" : " ") + std::to_string(table.counts[k]);
      }
      out += kEnd;
      break;
  }
  return out;
}

std::string control_text(const std::string& title, const Ratings& ratings, const CaseTable& table,
                         const std::vector<double>& x) {
  const bool panel = table.layout == Layout::Panel;
  std::string out = clean(title, kTitleLength) + kEnd;
  out += int_line(9999, "MAXFN evaluation limit");
  out += int_line(0, "IPREV 1: start values from START.RPS");
  out += int_line(table.layout == Layout::Indexed ? 1 : 0, "INDEXD 1: indexed table");
  // The finest grid the program holds: a narrow latent distribution is
  // integrated well on it, and every run checks the grid at its estimates.
  out += int_line(kMaxLatent,
                  "NLEV latent trait levels, 2 to 51 points over [-10, 10]: keep 51 (spacing "
                  "0.4); fewer only to repeat an analysis made on that grid");
  out += int_line(table.items, panel ? "NITEMS ratings per case" : "NITEMS items or raters");
  out += int_line(table.levels, "MC response levels");
  out += int_line(2, "NDIST latent distributions");
  out += int_line(1, "IOGIVE 1 normal, 2 approximate, 3 logistic");
  out += int_line(0, "IEME 1: one slope for all items");
  out += int_line(1, "IFREQ 1: observed/expected frequencies");
  out += int_line(1, "IACCUR rating accuracy (-999: with decision rules)");
  out += int_line(0, "(unused)");
  out += int_line(panel ? 1 : 0, "IVARY 1: varying panel");
  out += int_line(kHeldParameter, "fixed parameter (SD of latent distribution 1)");
  for (int k = 16; k <= 24; ++k) out += kEnd;

  // Position P of X is x[P - 1]; the lines follow the positions in order.
  const auto at = [&x](int P) { return x[static_cast<std::size_t>(P - 1)]; };
  out += real_line(at(kMeanDistancePosition), "half the distance between the latent means");
  out += real_line(at(sd_position(1)), "SD of latent distribution 1 (held)");
  out += real_line(at(sd_position(2)), "SD of latent distribution 2");
  out += real_line(at(kPrevalencePosition), "prevalence of distribution 2");
  // A panel shares one slope and one set of thresholds. With 4 levels it gets 4 + 1 + 3 = 8 start
  // value lines, whereas three separate raters get 4 + 3 + 9 = 16; x must be laid out to match.
  const int nslope = panel ? 1 : table.items;
  for (int i = 0; i < nslope; ++i) {
    out += real_line(at(slope_position(nslope, i + 1)),
                     panel ? "slope shared by the raters" : "slope of " + rater(ratings, i));
  }
  const int nthr = panel ? 1 : table.items;
  for (int i = 0; i < nthr; ++i) {
    const std::string who = panel ? "shared by the raters" : "of " + rater(ratings, i);
    for (int j = 2; j <= table.levels; ++j) {
      // The threshold of level j separates it from level j - 1.
      const auto text = [&](int level) {
        return clean(ratings.scale.texts[static_cast<std::size_t>(level - 1)], kNameInComment);
      };
      out += real_line(at(threshold_position(nslope, table.levels, i + 1, j)),
                       "threshold " + who + " between " + text(j - 1) + " and " + text(j));
    }
  }
  return out;
}

}  // namespace rps
