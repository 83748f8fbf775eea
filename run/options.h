// What the command line asks of a run. Without arguments every option keeps
// its default and the run is the plain analysis of the files in the current
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rps {

constexpr std::uint64_t kDefaultSeed = 20261222;  // so that runs repeat

struct Options {
  std::filesystem::path dir = ".";    // folder of the run's files (-C)
  int starts = 1;                     // searches from different start vectors (--starts)
  std::uint64_t seed = kDefaultSeed;  // generator of the drawn starts and samples (--seed)
  int jobs = 0;                       // threads; 0: all cores (--jobs)
  std::string json;                   // results as JSON to this file (--json)
  std::string plot;                   // figure to this file (--plot)
  std::string csv;                    // PREFIX-patterns.csv, PREFIX-parameters.csv (--csv)
  std::string classify_data;          // --classify DATA.csv OUT.csv: the table read again,
  std::string classify_out;           // and the file of its rows with their posteriors
  int bootstrap = 0;                  // parametric bootstrap replicates (--bootstrap)
  int max_evaluations = 0;  // limit of every search in place of the control file's; 0: that one
  bool check = false;       // read the files, list what was read, write nothing (--check)
  bool quiet = false;       // no console line per evaluation (--quiet)
  bool details = false;     // DETAILS.RPS with the statistics beyond the report (--details)
  bool compare_one_class = false;     // also fit one latent class and compare (--compare-one-class)
  bool compare_latent_class = false;  // also fit the latent class model (--compare-latent-class)
  bool previous =
      false;  // start from START.RPS, as IPREV = 1 in the control file does (--previous)
};

}  // namespace rps
