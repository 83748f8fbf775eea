// --json FILE: every result of the run for other programs.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "analysis/bootstrap.h"
#include "analysis/run_summary.h"

namespace rps {

// Every result of the run as the JSON file holds it (keys in the order
// written, every string valid UTF-8); the page of --html is read from it.
nlohmann::ordered_json results_document(const RunSummary& summary);

// Writes every result of the run to summary.asked.json, replacing the file
// whole; throws RunEnd{InputError} when it cannot be written.
void write_json(const RunSummary& summary);

// The bootstrap's figures as the JSON file holds them: numbers as
// full-precision doubles, undefined values null.
nlohmann::json bootstrap_json(const BootstrapResult& result);

}  // namespace rps
