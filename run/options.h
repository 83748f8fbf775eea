// What the command line asks of a run. Without arguments every option keeps
// its default and the run is the plain analysis of the files in the current
// folder. The command line fills one Options (command/command_line.cpp), and the
// same object is handed down: to the run of the options, to the summary that
// the results read and to the JSON results that report it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rps {

constexpr std::uint64_t kDefaultSeed = 20261222;  // so that runs repeat

// How the searches of a run go: the several starts, the generator of their
// drawn starts and of the bootstrap's tables, the threads, the limit of
// every search and where the first search starts. The bootstrap and the
// one-class comparison search with the same settings.
struct SearchSettings {
  int starts = 1;                     // searches from different start vectors (--starts)
  std::uint64_t seed = kDefaultSeed;  // generator of the drawn starts and samples (--seed)
  int jobs = 0;                       // threads; 0: all cores (--jobs)
  int max_evaluations = 0;  // limit of every search in place of the control file's; 0: that one
  bool previous = false;    // start from START.RPS, as IPREV = 1 in the control file does
};

struct Options {
  std::filesystem::path dir = ".";  // folder of the run's files (-C)
  SearchSettings search;            // --starts, --seed, --jobs, --max-evaluations, --previous
  std::string json;                 // results as JSON to this file (--json)
  std::string plot;                 // figure to this file (--plot)
  std::string html;                 // the results as one page for a browser (--html)
  std::string csv;                  // PREFIX-patterns.csv, PREFIX-parameters.csv (--csv)
  std::string classify_data;        // --classify DATA.csv OUT.csv: the table read again,
  std::string classify_out;         // and the file of its rows with their posteriors
  int bootstrap = 0;                // parametric bootstrap replicates (--bootstrap)
  bool check = false;               // read the files, list what was read, write nothing (--check)
  bool quiet = false;               // no console line per evaluation (--quiet)
  bool details = false;             // DETAILS.RPS with the statistics beyond the report (--details)
  bool compare_one_class = false;   // also fit one latent class and compare (--compare-one-class)
  bool compare_latent_class = false;  // also fit the latent class model (--compare-latent-class)
};

}  // namespace rps
