// --json FILE: every result of the run for other programs.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "analysis/bootstrap.h"
#include "analysis/run_summary.h"

namespace rps {

// Writes every result of the run to summary.asked.json, replacing the file
// whole; throws RunEnd{InputError} when it cannot be written.
void write_json(const RunSummary& summary);

// The bootstrap's figures as the JSON file holds them: numbers as
// full-precision doubles, undefined values null.
nlohmann::json bootstrap_json(const BootstrapResult& result);

}  // namespace rps
