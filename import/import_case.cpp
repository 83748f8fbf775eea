#include "import/import_case.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "import/case_files.h"
#include "import/csv_table.h"
#include "import/layout.h"
#include "import/raters_file.h"
#include "import/ratings.h"
#include "import/start_values.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/limits.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

// What the marker says to whoever opens it.
constexpr const char* kMarkerText =
    "rpse import writes this file before it replaces DATA.RPS, INPUT.RPS and RATERS.json in\r\n"
    "this folder, and removes it after the last of them. If it stays, the import was\r\n"
    "stopped halfway and the three files may come from two different tables: repeat\r\n"
    "the import with --force, which replaces all three.\r\n";

std::string plural(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line of the summary; whatever outside text it holds is shown escaped,
// and the line stays short.
void note(std::ostream& notes, const std::string& text) {
  put_line(notes, bounded_line(shown("rpse import: " + text)));
}

std::string layout_words(const CaseTable& t) {
  switch (t.layout) {
    case Layout::Full:
      return "full table of " + plural(t.cells, "cell", "cells") + " (item 1 varying slowest)";
    case Layout::Indexed:
      return "indexed table of " +
             plural(static_cast<long>(t.listed.size()), "observed pattern", "observed patterns") +
             " (of " + std::to_string(t.cells) + " possible cells)";
    case Layout::Panel:
      return "varying panel: cases counted by their number of positive ratings, " +
             plural(t.cells, "cell", "cells");
  }
  return "";
}

}  // namespace

void import_case(const ImportOptions& options, std::ostream& notes) {
  const std::filesystem::path data(options.data);
  const std::string& shown = options.data;
  const char delimiter = options.tsv || tab_separated_name(data) ? '\t' : ',';

  // Everything is read and checked before any file is touched. The rows
  // are counted as they are read: memory grows with the distinct patterns,
  // not with the rows.
  const auto refuse = [](const std::string& error) {
    if (!error.empty()) throw RunEnd{EndKind::InputError, "", 0, error};
  };
  MissingValues missing;
  if (options.missing_given) refuse(missing_values(options.missing, missing));
  LevelScale labels;
  if (!options.levels.empty()) {
    refuse(labelled_levels(options.levels, labels));
    if (labels.count() < kMinLevels || labels.count() > kMaxLevels) {
      throw RunEnd{EndKind::InputError, "", 0,
                   "--levels gives " + plural(labels.count(), "label", "labels") +
                       "; the program holds " + std::to_string(kMinLevels) + " to " +
                       std::to_string(kMaxLevels) + " levels"};
    }
  }
  labels.missing = missing;
  const bool recoding = options.recode_given || !options.recode.empty();
  if (recoding) {
    const std::vector<std::string> named = labels.texts;
    refuse(recoded_levels(options.recode, named, labels));
  }
  const bool scale_given = recoding || !options.levels.empty();
  std::unique_ptr<RatingTally> tally;
  const CsvTable table = scan_csv_file(
      data, shown, delimiter, false,
      [&](const CsvTable& t) {
        const std::vector<int> columns = chosen_columns(t, options.columns);
        check_rater_names(t, columns);
        tally = std::make_unique<RatingTally>(t, columns, scale_given ? &labels : nullptr,
                                              options.panel, missing);
      },
      [&](const CsvTable& t, const CsvRecord& row) { tally->add(t, row); });
  const Ratings ratings = tally->finish();
  if (ratings.rows == 0) {
    throw RunEnd{EndKind::InputError, shown, table.header.line,
                 "the file holds the header line and no rows of ratings"};
  }
  const LevelScale& scale = ratings.scale;
  const CaseTable cases = tabulate(ratings, options.panel, shown);
  const std::vector<double> x = start_vector(ratings, cases);

  RatersFile raters;
  raters.source = data.filename().string();
  raters.delimiter = delimiter;
  raters.raters = ratings.raters;
  raters.columns = ratings.columns;
  raters.scale = scale;
  raters.layout = cases.layout;
  const std::string title = raters.source + ": " + plural(cases.items, "rater", "raters") + ", " +
                            plural(cases.levels, "level", "levels") + ", " +
                            plural(cases.cases, "case", "cases");
  std::string raters_json = raters_text(raters);
  if (raters_json.size() > kMaxRatersBytes) {
    throw RunEnd{EndKind::InputError, shown, table.header.line,
                 "the names of the chosen columns and the levels make " + std::string(kRatersFile) +
                     " " + std::to_string(raters_json.size()) + " bytes, more than the 1 MiB (" +
                     std::to_string(kMaxRatersBytes) +
                     " bytes) that a run reads; rename the long columns in the header line of "
                     "the table (or shorten the labels of --levels), import it again, and give "
                     "that table to --classify"};
  }
  const std::pair<const char*, std::string> files[] = {
      {kDataFile, data_text(cases)},
      {kInputFile, control_text(title, ratings, cases, x)},
      {kRatersFile, std::move(raters_json)},
  };

  // The folder is locked as a run locks it, so that no run reads a case
  // that is half written.
  // A new case gets its folder (its parent must exist: a mistyped path
  // makes no tree of folders).
  std::error_code made;
  const auto status = std::filesystem::symlink_status(options.dir, made);
  if (!std::filesystem::exists(status)) {
    if (!std::filesystem::create_directory(options.dir, made) || made) {
      throw RunEnd{EndKind::InputError, "", 0,
                   "the folder " + in_quotes(options.dir.string(), kShownFileName) +
                       " cannot be made: " + made.message()};
    }
  } else if (!std::filesystem::is_directory(std::filesystem::status(options.dir, made))) {
    throw RunEnd{EndKind::InputError, "", 0,
                 in_quotes(options.dir.string(), kShownFileName) + " is not a folder"};
  }
  FolderLock lock(options.dir);
  std::string existing;
  for (const auto& [name, text] : files) {
    remove_stale_temporaries(options.dir, name);
    std::error_code ec;
    const std::filesystem::path at = options.dir / name;
    const std::filesystem::file_status st = std::filesystem::symlink_status(at, ec);
    // An empty file holds nothing to lose: a run in a folder without a case
    // leaves its inputs empty, and the import it points to fills them.
    const bool empty =
        std::filesystem::is_regular_file(st) && std::filesystem::file_size(at, ec) == 0 && !ec;
    if (std::filesystem::exists(st) && !empty) {
      existing += (existing.empty() ? "" : ", ") + std::string(name);
    }
  }
  std::error_code ec;
  const bool stopped =
      std::filesystem::exists(std::filesystem::symlink_status(options.dir / kImportMarker, ec));
  if (!existing.empty() && !options.force) {
    throw RunEnd{EndKind::InputError, options.dir.string(), 0,
                 "the folder holds " + existing + " already" +
                     (stopped ? std::string(" (and ") + kImportMarker +
                                    ": an import into it was stopped halfway)"
                              : std::string()) +
                     "; give --force to replace " +
                     (existing.find(',') == std::string::npos ? "it" : "them")};
  }
  for (const auto& [name, text] : files) check_output(options.dir / name, name);
  // The three are replaced as one: all new or all old, and a kill between
  // two renames leaves the marker, so that no run fits a mixed set.
  std::vector<FileText> set;
  for (const auto& [name, text] : files) set.push_back({options.dir / name, text, name});
  replace_file_set(set, options.dir / kImportMarker, kMarkerText);

  // The summary.
  note(notes, shown_file(shown) + ": " + plural(ratings.rows, "row", "rows") +
                  " of ratings read, " + plural(cases.cases, "case", "cases") + " in the table");
  const MissingValues& absent = scale.missing;
  if (ratings.missing > 0) {
    std::string lines;
    for (std::size_t k = 0; k < ratings.missing_lines.size(); ++k) {
      lines += (k == 0 ? "" : ", ") + std::to_string(ratings.missing_lines[k]);
    }
    if (ratings.missing > static_cast<long>(ratings.missing_lines.size())) lines += ", ...";
    note(notes, plural(ratings.missing, "row", "rows") + " left out for a missing rating (" +
                    absent.words() + "): line" + (ratings.missing == 1 ? " " : "s ") + lines);
    // Where the missing ratings are, and what they hold: a row that misses
    // several is counted under each of its columns.
    std::vector<std::string> by_item;
    for (std::size_t i = 0; i < ratings.missing_by_item.size(); ++i) {
      if (ratings.missing_by_item[i] == 0) continue;
      by_item.push_back(ratings.raters[i] + " " + std::to_string(ratings.missing_by_item[i]));
    }
    std::vector<std::string> by_value;
    for (std::size_t k = 0; k < ratings.missing_by_value.size(); ++k) {
      if (ratings.missing_by_value[k] == 0) continue;
      const TableValue& v = absent.values[k];
      by_value.push_back((v.text.empty() ? std::string("empty") : v.text) + " " +
                         std::to_string(ratings.missing_by_value[k]));
    }
    note(notes, "missing ratings by column (a row counted under each column it misses): " +
                    shown_list(by_item) + "; missing ratings by value: " + shown_list(by_value));
  } else {
    note(notes, "no row left out (none has a missing rating)");
  }
  // What --recode collapsed: each value, its level and the ratings of the
  // rows kept that hold it.
  if (scale.recoded()) {
    std::vector<std::string> mapped;
    for (std::size_t k = 0; k < scale.recode.size(); ++k) {
      const RecodedValue& v = scale.recode[k];
      mapped.push_back((v.value.text.empty() ? std::string("(empty)") : v.value.text) + " -> " +
                       std::to_string(v.level) + " (" + std::to_string(ratings.recoded_counts[k]) +
                       ")");
    }
    note(notes, "recoded, value -> level (ratings in the rows kept): " + shown_list(mapped));
  }
  // Names and labels come from the user's table and command line: shown
  // escaped, and the lists bounded.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ratings.raters.size(); ++i) {
    names.push_back(ratings.raters[i].empty() ? "column " + std::to_string(ratings.columns[i])
                                              : ratings.raters[i]);
  }
  std::vector<std::string> levels;
  for (std::size_t j = 0; j < scale.texts.size(); ++j) {
    levels.push_back(std::to_string(j + 1) + " = " + scale.texts[j]);
  }
  note(notes, plural(cases.items, "rater", "raters") + " (" + shown_list(names) + "); levels " +
                  shown_list(levels));
  // A level that no kept rating takes: its thresholds are told by no case.
  for (int l = 1; l <= cases.levels; ++l) {
    long n = 0;
    for (const std::vector<long>& item : ratings.item_levels) {
      n += item[static_cast<std::size_t>(l - 1)];
    }
    if (n == 0) {
      note(notes, "note: no rating of the rows kept is at level " + std::to_string(l) + " (" +
                      rps::shown(scale.texts[static_cast<std::size_t>(l - 1)], kShownText) +
                      "): the data say nothing of the thresholds next to it");
    }
  }
  // A column of one level: its thresholds below and above that level are
  // not told by the data (the fit drives them towards their bounds).
  for (int i = 0; i < cases.items; ++i) {
    const std::vector<long>& n = ratings.item_levels[static_cast<std::size_t>(i)];
    if (std::count(n.begin(), n.end(), 0L) == static_cast<long>(n.size()) - 1) {
      const auto used = std::find_if(n.begin(), n.end(), [](long k) { return k > 0; }) - n.begin();
      note(notes, "note: " + column_title(table, ratings.columns[static_cast<std::size_t>(i)]) +
                      " has one level only (" +
                      rps::shown(scale.texts[static_cast<std::size_t>(used)], kShownText) +
                      "): the data say little of its thresholds");
    }
  }
  note(notes, "layout: " + layout_words(cases));
  const int nv = parameter_count(cases.layout, cases.items, cases.levels);
  const int free = nv - 1;
  note(notes, "parameters: " + std::to_string(nv) + ", 1 held (SD of latent distribution 1), " +
                  std::to_string(free) + " free; degrees of freedom " +
                  std::to_string(cases.cells) + " cells - " + std::to_string(free) +
                  " free parameters - 1 = " + std::to_string(cases.cells - free - 1));
  if (cases.cells - free - 1 <= 0) {
    note(notes,
         "note: no degrees of freedom are left: the fit cannot be tested, and "
         "the estimates need not be unique");
  }
  const std::string folder = shown_file(options.dir.string());
  const std::string here = options.dir == "." ? "" : " -C " + folder;
  note(notes, std::string("wrote ") + kDataFile + ", " + kInputFile + " and " + kRatersFile +
                  " in " + folder + "; rpse --check" + here + " shows how a run reads them");
}

}  // namespace rps
