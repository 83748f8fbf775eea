// One line of the report. Every section writes through here, so that each
// line of OUTPUT.RPS ends with CR LF and a failed write ends the run with an
// input/output error naming the file.
#pragma once

#include <string_view>

#include "run/fields.h"
#include "run/run_state.h"

namespace rps {

inline constexpr const char* kReportFile = "OUTPUT.RPS";

inline void report_line(const RunState& rs, std::string_view text) {
  put_line(*rs.report, text, kReportFile);
}

}  // namespace rps
