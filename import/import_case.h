// rpse import: a table of ratings (one row per case, one column per rater,
// a header line with the raters' names) becomes a case folder: DATA.RPS
// with the frequencies, a commented INPUT.RPS ready to run, and RATERS.json
// with the mapping back to the table's columns and levels.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace rps {

struct ImportOptions {
  std::string data;                 // the table, CSV or TSV
  std::filesystem::path dir = ".";  // the case folder (-C)
  std::string columns;              // --columns: names or positions; empty: all
  std::string levels;               // --levels: labels in order; empty: numbers
  std::string recode;               // --recode: value=level, ...
  bool recode_given = false;        // whether --recode was given
  std::string missing;              // --missing: the values of a missing rating
  bool missing_given = false;       // whether --missing was given (it may be "")
  bool panel = false;               // --panel: counts of positive ratings
  bool tsv = false;                 // --tsv: tabs between fields whatever the name
  bool force = false;               // --force: replace the case's files
};

// Reads the table, writes the three files into options.dir (refusing to
// replace any of them without --force) and a summary to `notes`. Throws
// RunEnd{InputError} with the file, the line and the reason when the table
// cannot be read or the design cannot be held; nothing is written then.
void import_case(const ImportOptions& options, std::ostream& notes);

}  // namespace rps
