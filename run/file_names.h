// The names of the files of a run, all in the folder of the run.
#pragma once

namespace rps {

inline constexpr const char* kInputFile = "INPUT.RPS";    // control file, read
inline constexpr const char* kDataFile = "DATA.RPS";      // frequencies, read
inline constexpr const char* kOutputFile = "OUTPUT.RPS";  // the report
inline constexpr const char* kStartFile = "START.RPS";    // start values, read and written
inline constexpr const char* kTraceFile = "step.out";     // the minimizer's trace
inline constexpr const char* kMatrixFile = "second.mat";  // created when missing, never written
inline constexpr const char* kMultistartFile = "MULTISTART.RPS";  // with --starts
inline constexpr const char* kBootstrapFile = "BOOTSTRAP.RPS";    // with --bootstrap
inline constexpr const char* kDetailsFile = "DETAILS.RPS";        // with --details
// How the columns of a table became the case: written by rpse import, read
// by --classify and for the names of the raters in the results.
inline constexpr const char* kRatersFile = "RATERS.json";
// The first member of that file: its format and version.
inline constexpr const char* kRatersFormat = "rpse raters 1";
// The format of a file that also records the values the import mapped to
// levels (--recode) and the values it took for missing ratings (--missing):
// a program that knows only the first format refuses it rather than map
// the rows another way.
inline constexpr const char* kRatersFormatRecoded = "rpse raters 2";
// Stands in the folder while rpse import replaces DATA.RPS, INPUT.RPS and
// RATERS.json: left behind by an import that was killed between two of the
// replacements, it tells the runs that the three may come from two tables.
inline constexpr const char* kImportMarker = "IMPORT.INCOMPLETE";

}  // namespace rps
