// --csv PREFIX: two tables for spreadsheets and statistics programs,
// PREFIX-patterns.csv (one row per cell of the table) and
// PREFIX-parameters.csv (one row per position of the parameter vector).
// The values are the doubles of the JSON results, written in the shortest
// form that reads back to the same double; an undefined value is an empty
// field. Fields are quoted as RFC 4180 has it, lines end with CR LF.
#pragma once

#include <string>
#include <string_view>

#include "analysis/run_summary.h"
#include "import/raters_file.h"

namespace rps {

// The columns of the patterns' file around the raters' are named in
// import/raters_file.h (kCellColumn, kPositiveRatingsColumn,
// kPatternValueColumns), beside the other rules of RATERS.json: no rater may
// bear one of their names.

// The file names of a prefix.
std::string csv_patterns_file(const std::string& prefix);
std::string csv_parameters_file(const std::string& prefix);
// The covariance matrix of the estimates, PREFIX-covariance.csv.
std::string csv_covariance_file(const std::string& prefix);
// With --compare-latent-class, also PREFIX-latent-class.csv.
std::string csv_latent_class_file(const std::string& prefix);
// With --compare-one-class, also PREFIX-one-class-parameters.csv: the
// one-class model's parameters, with the columns of PREFIX-parameters.csv
// but the bootstrap's.
std::string csv_one_class_parameters_file(const std::string& prefix);

// Writes both files of summary.asked.csv, each replaced whole; throws
// RunEnd{InputError} naming the file that cannot be written.
void write_csv(const RunSummary& summary);

// One field as RFC 4180 writes it: in double quotes, with each quote
// doubled, when it holds a comma, a quote, a carriage return or a line
// feed; otherwise as it is.
std::string csv_field(std::string_view text);

// A double in the shortest form that reads back to the same value
// (std::to_chars); an empty field for NaN or an infinity.
std::string csv_number(double v);

}  // namespace rps
