// Fuzz target: the whole control file through the fixed-column field reader.
// Every input must either read or end with an input error (or the design
// check); nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "model/parameter_layout.h"
#include "run/control.h"
#include "run/input_notes.h"
#include "run/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  rps::LineReader reader(in, "INPUT.RPS");
  rps::RunState rs;
  // The notes of what was read and the warnings take part too.
  rps::InputNotes notes;
  rs.input_notes = &notes;
  try {
    rps::read_control(rs, reader);
    // A design that passed its checks fits the tables.
    if (rs.NV > rps::kMaxParams || rs.NLEV < 2 || rs.NLEV > rps::kMaxLatent) std::abort();
    if (rs.IPREV != 1) rps::read_start_values(rs, reader, rps::parameter_meaning);
    rps::note_unread_lines(rs, reader, rs.IPREV != 1);
  } catch (const rps::RunEnd& end) {
    if (end.kind != rps::EndKind::InputError && end.kind != rps::EndKind::DesignCheck) std::abort();
    if (rps::end_message(end).empty()) std::abort();
  }
  return 0;
}
