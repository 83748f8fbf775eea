/*
 * Adds to the rows of a rating table what the fitted model says about their patterns of ratings.
 * prepare_classification comes before the fit: it checks the rater mapping against the control
 * file and the table's header, then reduces the rows to distinct patterns. classified_text needs
 * the fitted state; it computes the new cells once per pattern and joins them to the original text
 * of the rows. The Classification links the two steps, its rows holding offsets into the text of
 * its table, so that text must stay unchanged in between.
 */
#include "results/classify.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "import/layout.h"
#include "model/posterior.h"
#include "run/control.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// The order has to match that of the cells built in classified_text: P2, likely, trait.
constexpr const char* kAdded[] = {"p_distribution_2", "likely_distribution", "expected_trait"};

// The shortest text that reads back as the same double.
std::string exact_text(double v) {
  // The shortest round-trip form of a double needs at most 24 characters, so the buffer cannot run
  // out and res.ec is not tested. to_chars writes no terminating zero, hence the end pointer.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

const char* layout_words(Layout l) {
  switch (l) {
    case Layout::Full: return "a full table";
    case Layout::Indexed: return "an indexed table";
    case Layout::Panel: return "a varying panel";
  }
  return "";
}

Layout fitted_layout(const RunState& rs) {
  // IVARY decides first, so INDEXD has no effect for a varying panel; classified_text keeps the
  // same precedence.
  if (rs.IVARY == 1) return Layout::Panel;
  return rs.INDEXD == 1 ? Layout::Indexed : Layout::Full;
}

// The fitted design must be the one that the mapping was written for.
void check_design(const Classification& c, const RunState& rs) {
  const int items = static_cast<int>(c.raters.columns.size());
  const int levels = c.raters.scale.count();
  if (rs.NITEMS == items && rs.MC == levels && fitted_layout(rs) == c.raters.layout) return;
  throw RunEnd{EndKind::InputError, kRatersFile, 0,
               "the file maps " + std::to_string(items) + " columns with " +
                   std::to_string(levels) + " levels to " + layout_words(c.raters.layout) +
                   ", but the case's design has NITEMS = " + std::to_string(rs.NITEMS) +
                   " and MC = " + std::to_string(rs.MC) + " in " + layout_words(fitted_layout(rs)) +
                   "; run rpse import again"};
}

// The design that the case's control file gives, when it reads: a mapping
// written for another design is refused before the fit. A control file that
// does not read is left to the run, which reports it.
void check_control_design(const Classification& c, const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / kInputFile, ec)) return;
  RunState rs;
  try {
    InputFile input(dir / kInputFile, kInputFile, false);
    LineReader reader(input.stream(), kInputFile);
    read_control(rs, reader);
  } catch (const RunEnd&) {
    return;
  }
  // Outside the try block on purpose: the RunEnd thrown for a mismatch would otherwise be
  // swallowed by the catch above.
  check_design(c, rs);
}

}  // namespace

Classification prepare_classification(const std::filesystem::path& dir, const std::string& data,
                                      const std::string& out) {
  Classification c;
  c.out = out;
  c.raters = read_raters_file(dir / kRatersFile);
  check_control_design(c, dir);
  // Maps a pattern to its index in c.patterns; the two grow together.
  std::map<std::vector<int>, int> seen;
  const auto check_header = [&](const CsvTable& table) {
    const std::vector<std::string>& names = table.header.fields;
    for (std::size_t i = 0; i < c.raters.columns.size(); ++i) {
      const int col = c.raters.columns[i];
      const std::string& want = c.raters.raters[i];
      if (static_cast<std::size_t>(col) > names.size()) {
        throw RunEnd{EndKind::InputError, data, table.header.line,
                     "the header has " + std::to_string(names.size()) + " columns, but " +
                         kRatersFile + " takes rater " + std::to_string(i + 1) + " from column " +
                         std::to_string(col) + ": is this the table that was imported?"};
      }
      // Column numbers in the mapping count from 1: column 3 is names[2].
      const std::string& have = names[static_cast<std::size_t>(col - 1)];
      if (as_written(have) != want) {
        throw RunEnd{EndKind::InputError, data, table.header.line,
                     "column " + std::to_string(col) + " is named " + in_quotes(as_written(have)) +
                         ", but " + kRatersFile + " takes rater " + std::to_string(i + 1) + " " +
                         in_quotes(want) + " from it: is this the table that was imported?"};
      }
    }
  };
  const auto each_row = [&](const CsvTable& table, const CsvRecord& r) {
    RatedRow rated = rate_row(table, r, c.raters.columns, c.raters.scale);
    // Pattern -1 marks a row without complete ratings and stays unless the row is rated in full.
    ClassifiedRow row{r.begin, static_cast<std::uint32_t>(r.end - r.begin), -1};
    if (rated.complete) {
      // The size is taken before the insertion, so a new pattern gets the next free index and a
      // known one keeps its own: rows (1,2), (2,2), (1,2) get 0, 1, 0. The levels may have been
      // moved from, so the pattern is read back from the map.
      const auto [it, added] = seen.emplace(std::move(rated.levels), static_cast<int>(seen.size()));
      if (added) c.patterns.push_back(it->first);
      row.pattern = static_cast<std::int32_t>(it->second);
    }
    c.rows.push_back(row);
  };
  c.table = scan_csv_file(data, data, c.raters.delimiter, true, check_header, each_row);
  return c;
}

std::string classified_text(const Classification& c, const RunState& rs) {
  // Needed again here, since the check before the fit is skipped when the control file is missing
  // or does not read.
  check_design(c, rs);
  // A string, not a char, so that d + name and d + d + d join text instead of adding numbers.
  const std::string d(1, c.table.delimiter);
  // The listed cells of an indexed table by their patterns; a pattern the
  // table does not list (a row added to the table after the import) gets
  // its posterior from a copy of the fitted state with the pattern in cell 1.
  std::map<std::vector<int>, int> listed;
  if (rs.INDEXD == 1 && rs.IVARY != 1) {
    // Counts down so that the lowest cell is stored last and wins: a pattern in cells 3 and 7 maps
    // to 3.
    for (int N = rs.NPAT; N >= 1; --N) {
      std::vector<int> levels;
      for (int I = 1; I <= rs.NITEMS; ++I) levels.push_back(rs.IPAT(N, I));
      listed[levels] = N;  // a pattern listed twice: its first cell
    }
  }
  std::unique_ptr<RunState> scratch;
  auto posterior = [&](const std::vector<int>& levels) {
    switch (c.raters.layout) {
      // Cell i of a panel stands for i - 1 positive ratings, so three positive ratings are looked
      // up in cell 4.
      case Layout::Panel: return pattern_posterior(rs, 1 + positive_ratings(levels));
      case Layout::Full: return pattern_posterior(rs, full_cell(levels, rs.MC));
      case Layout::Indexed: break;
    }
    const auto it = listed.find(levels);
    if (it != listed.end()) return pattern_posterior(rs, it->second);
    // Copied at most once, and only when an unlisted pattern turns up; later ones overwrite the
    // same cell.
    if (!scratch) scratch = std::make_unique<RunState>(rs);
    for (int I = 1; I <= rs.NITEMS; ++I)
      scratch->IPAT(1, I) = levels[static_cast<std::size_t>(I - 1)];
    return pattern_posterior(*scratch, 1);
  };

  std::string text = c.table.bom ? "\xEF\xBB\xBF" : "";
  text += c.table.raw(c.table.header);
  for (const char* name : kAdded) text += d + name;
  text += "\r\n";
  // The three cells of each distinct pattern, computed once.
  std::vector<std::string> cells;
  for (const std::vector<int>& levels : c.patterns) {
    const PatternPosterior p = posterior(levels);
    // The three cells are filled together or left empty together; the three delimiters keep the
    // column count equal in both cases.
    cells.push_back(p.likely != 0 && std::isfinite(p.P2) && std::isfinite(p.trait)
                        ? d + exact_text(p.P2) + d + std::to_string(p.likely) + d +
                              exact_text(p.trait)
                        : d + d + d);
  }
  for (const ClassifiedRow& row : c.rows) {
    // The row is copied as it stands in the table, so its quoting and spacing survive.
    text += std::string_view(c.table.text).substr(row.begin, row.length);
    text += row.pattern >= 0 ? cells[static_cast<std::size_t>(row.pattern)] : d + d + d;
    text += "\r\n";
  }
  return text;
}

void write_classification(const Classification& c, const RunState& fitted) {
  // classified_text may throw on a design mismatch, which happens before the output file is
  // replaced.
  replace_file(c.out, classified_text(c, fitted), c.out);
}

}  // namespace rps
