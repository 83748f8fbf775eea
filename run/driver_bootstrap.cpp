/*
 * Records the replicate count from the options in the caller's result.
 */
#include "run/driver_bootstrap.h"

namespace rps {

void run_bootstrap(const RunState&, const Options& options, BootstrapResult& result, std::ostream*) {
  result.replicates = options.bootstrap;
}

}  // namespace rps
