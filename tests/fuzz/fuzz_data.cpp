// Fuzz target: the data file in its three layouts through the free-format
// reader. The first two bytes choose the layout and a design within the
// limits; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "data/datain.h"
#include "run/input_notes.h"
#include "run/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  rps::RunState rs;
  // The notes of what was read and the warnings take part too.
  rps::InputNotes notes;
  rs.input_notes = &notes;
  const int layout = data[0] % 3;  // 0 full, 1 indexed, 2 varying panel
  if (layout == 2) {
    rs.IVARY = 1;
    rs.MC = 2;
    rs.NITEMS = 1 + data[1] % rps::kMaxPanel;
  } else {
    // Designs of at most 256 cells for a full table; any of up to 8 items for
    // an indexed one.
    static const int designs[][2] = {{1, 2}, {2, 2}, {3, 2}, {8, 2}, {2, 3}, {5, 3},
                                     {4, 4}, {3, 5}, {2, 5}, {8, 3}, {6, 4}, {1, 5}};
    const auto& d = designs[data[1] % 12];
    rs.NITEMS = d[0];
    rs.MC = d[1];
    rs.INDEXD = layout == 1 ? 1 : 0;
    if (layout == 0 && d[0] > 5 && d[1] > 2) rs.INDEXD = 1;
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  rps::LineReader reader(in, "DATA.RPS");
  try {
    rps::DATAIN(rs, reader);
    if (rs.NPAT < 1 || rs.NPAT > rps::kMaxCells || !(rs.NCASES > 0.0)) std::abort();
    // Every frequency a case count: not negative, not infinite, a number.
    for (int c = 1; c <= rs.NPAT; ++c) {
      if (!(rs.OBSF(c) >= 0.0) || rs.OBSF(c) > 1.8e308) std::abort();
    }
    for (int c = 1; c <= rs.NPAT && rs.IVARY != 1; ++c) {
      for (int i = 1; i <= rs.NITEMS && rs.INDEXD == 1; ++i) {
        if (rs.IPAT(c, i) < 1 || rs.IPAT(c, i) > rs.MC) std::abort();
      }
    }
  } catch (const rps::RunEnd& end) {
    if (end.kind != rps::EndKind::InputError || rps::end_message(end).empty()) std::abort();
  }
  return 0;
}
