// Fuzz target: the start-value file. The first byte chooses how many values
// the run needs (1 to 25); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "data/startv.h"
#include "run/input_notes.h"
#include "run/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rps::RunState rs;
  // The notes of what was read and the warnings take part too.
  rps::InputNotes notes;
  rs.input_notes = &notes;
  rs.NV = 1 + data[0] % rps::kMaxParams;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    rps::read_start_file(rs, in);
  } catch (const rps::RunEnd& end) {
    if (end.kind != rps::EndKind::InputError || rps::end_message(end).empty()) std::abort();
  }
  return 0;
}
