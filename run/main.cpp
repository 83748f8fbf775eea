// rpse: latent-trait analysis of rating data. Reads INPUT.RPS and DATA.RPS
// in the current folder (or the one given with -C), writes OUTPUT.RPS,
// START.RPS and step.out. Without arguments it is exactly the plain run.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <new>

#include "run/command.h"
#include "run/files.h"
#include "run/messages.h"
#include "run/version.h"

namespace {

constexpr const char* kUsage =
    "usage: rpse [--help] [--version] [-C DIR] [--starts N] [--seed S] [--jobs J] "
    "[--max-evaluations N] [--json FILE] [--plot FILE] [--bootstrap B]";

// Descriptors 0, 1 and 2 that are closed at the start are opened on
// /dev/null, so that no file the run opens takes their place (the console
// would otherwise land in it).
void keep_standard_descriptors() {
  // Ascending order matters: open() returns the lowest free descriptor, so once the lower ones are
  // filled the new descriptor normally is fd itself and nothing has to be moved.
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD fails only for a descriptor that is not open, which makes it a test without side
    // effects; an open descriptor keeps whatever it leads to.
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Reached when open() gave another number than the one wanted: the descriptor is copied into
    // place and the spare one closed. If /dev/null cannot be opened, the gap stays and the program
    // goes on.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A seed: decimal digits for a value from 0 to 2^64 - 1.
std::string check_seed(const std::string& text) {
  // The type is unsigned, so from_chars takes no minus sign; it also skips no blanks and takes no
  // plus sign or 0x prefix. An empty result string tells CLI11 that the value is accepted.
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, v);
  // The whole text must be digits: "12a" stops at the a, and "-1" or " 5" stop at once. This test
  // comes before the range test, so a long number with a stray letter is reported as malformed and
  // not as too large.
  if (text.empty() || res.ptr != end || res.ec == std::errc::invalid_argument) {
    return "the seed must be a whole number from 0 to 18446744073709551615";
  }
  // When the value is too large, from_chars still consumes every digit, so 18446744073709551616
  // passes the test above and is caught here.
  if (res.ec == std::errc::result_out_of_range) {
    return "the seed must be at most 18446744073709551615";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors();
  rps::install_signal_cleanup();
  std::ios::sync_with_stdio(false);
  rps::Options options;
  CLI::App app{
      "rpse fits a latent-trait model with a two-class normal mixture to rating data.\n"
      "It reads INPUT.RPS and DATA.RPS in the folder of the run and writes OUTPUT.RPS,\n"
      "START.RPS and step.out there.",
      "rpse"};
  const std::string version = std::string("rpse ") + rps::kVersion;
  app.set_version_flag("--version", version);
  std::string dir = ".";
  app.add_option("-C,--directory", dir, "run in folder DIR instead of the current one")
      ->check(CLI::ExistingDirectory);
  app.add_option("--starts", options.starts,
                 "searches in two stages: 8N start vectors that cover the parameter space (the "
                 "control file's, starts built from the data and starts drawn over the bounds, "
                 "each also with the classes exchanged) are screened with at most 2000 "
                 "evaluations, and the N most promising continue to convergence; the best one's "
                 "outputs are written, and MULTISTART.RPS lists them all")
      ->check(CLI::Range(1, 100000));
  app.add_option("--seed", options.seed,
                 "seed of the drawn start vectors and bootstrap tables (default 20261222)")
      ->check(check_seed);
  app.add_option("--jobs", options.jobs,
                 "threads for the starts and the bootstrap replicates (default: all cores)")
      ->check(CLI::Range(1, 4096));
  app.add_option("--json", options.json, "write every result of the run as JSON to FILE")
      ->check([](const std::string& f) -> std::string {
        return f.empty() ? "the JSON file's name is empty" : "";
      });
  app.add_option("--plot", options.plot,
                 "draw the latent densities, the response curves and observed against expected "
                 "frequencies to FILE (.svg, .pdf or .png)")
      ->check([](const std::string& f) -> std::string {
        if (f.empty()) return "the figure's file name is empty";
        for (const char* ext : {".svg", ".pdf", ".png"}) {
          if (f.size() > 4 && f.compare(f.size() - 4, 4, ext) == 0) return "";
        }
        return "the figure's file name must end in .svg, .pdf or .png";
      });
  app.add_option("--max-evaluations", options.max_evaluations,
                 "limit of likelihood evaluations of every search of the run, in place of the "
                 "control file's (line 2, at most 9999); lets a slow search finish")
      ->check(CLI::Range(1, 2147483647));
  app.add_option("--bootstrap", options.bootstrap,
                 "standard errors and a fit test from B parametric bootstrap replicates, "
                 "written to BOOTSTRAP.RPS")
      ->check(CLI::Range(1, 1000000));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << version << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    for (auto& c : what) {
      if (c == '\n') c = ' ';
    }
    std::cerr << "rpse: " << what << "; " << kUsage << "\r\n";
    return 1;
  }
  options.dir = dir;
  rps::RunState rs;
  rs.console = &std::cout;
  rs.notes = &std::cerr;
  int status = 1;
  try {
    status = rps::run_with_options(rs, options);
  } catch (const std::bad_alloc&) {
    // The files of the run are as they were: every one is replaced whole or
    // not at all, and the temporaries went with the unwinding.
    std::cout << rps::kMsgErrorPrefix << "the memory of the machine ran out; run stopped.\r\n";
    status = 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "rpse: the console (standard output) cannot be written\r\n";
    return 1;
  }
  return status;
}
