// --classify DATA.csv OUT.csv: the user's table with the fitted model's
// verdict on every row. Each row is written as it stands in DATA.csv (every
// column, the header kept), with three columns added: p_distribution_2, the
// posterior probability of latent distribution 2 given the row's response
// pattern; likely_distribution, 1 or 2 (2 when that probability exceeds
// 1/2); expected_trait, E(theta | pattern). These are the posteriors of the
// JSON results (model/posterior.h). A row that the import left out for a
// missing rating keeps the three cells empty, and so does a row whose
// pattern the model gives probability 0.
//
// The table's columns and levels map to the case's items and levels as the
// case's RATERS.json says (written by rpse import).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "import/csv_table.h"
#include "import/raters_file.h"
#include "import/ratings.h"
#include "run/run_state.h"

namespace rps {

// A row of the table: its text in the table's text, and its pattern.
struct ClassifiedRow {
  std::size_t begin = 0;
  std::uint32_t length = 0;   // a row holds at most kMaxRowBytes
  std::int32_t pattern = -1;  // in Classification::patterns; -1 for a row left out
};

struct Classification {
  std::string out;  // OUT.csv
  RatersFile raters;
  CsvTable table;                          // the header and the file's text; the rows are below
  std::vector<std::vector<int>> patterns;  // the distinct patterns of the complete rows
  std::vector<ClassifiedRow> rows;
};

// Before the fit: reads RATERS.json in `dir` (an error that says to run
// rpse import first when it is missing) and the table `data` with its
// mapping, so that a long fit never ends in a table that cannot be read.
// The table's text is kept, and of each row only where it stands and its
// pattern, so that memory is about the file's size.
// Throws RunEnd{InputError} naming the file and line: a header whose
// columns are not those of RATERS.json, a rating that is none of its
// levels, and every error of reading the table.
Classification prepare_classification(const std::filesystem::path& dir, const std::string& data,
                                      const std::string& out);

// After the fit: writes the classified table to c.out, replacing it whole.
// Throws RunEnd{InputError} when the fitted design is not the one that
// RATERS.json describes, or the file cannot be written.
void write_classification(const Classification& c, const RunState& fitted);

// The text of the classified table (for the tests).
std::string classified_text(const Classification& c, const RunState& fitted);

}  // namespace rps
