#include "data/startv.h"

#include <sstream>
#include <string>
#include <system_error>

#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/input_notes.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr int kWidth = 20;     // each value: fixed point in 20 columns
constexpr int kDecimals = 10;  // with 10 decimals

[[noreturn]] void fail(const std::string& what) {
  throw RunEnd{EndKind::InputError, kStartFile, 0, what};
}

// The file's text: X(1..NV), one value per line.
std::string start_text(const RunState& rs) {
  std::ostringstream text;
  for (int I = 1; I <= rs.NV; ++I) put_line(text, start_value_text(rs.X(I)));
  return text.str();
}

// The new contents replace the file whole (through a temporary file beside
// it): an interrupted or failed write never leaves a half-written start
// file, and the old one stays as it was.
void write_start(const RunState& rs) {
  replace_file(rs.dir / kStartFile, start_text(rs), kStartFile);
}

void read_start(RunState& rs) {
  const std::filesystem::path source = rs.dir / kStartFile;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(source, ec))) {
    // An option creates no file: the control file still reads as it did.
    if (rs.previous) {
      fail(
          "the file does not exist; --previous starts the search from the values that an "
          "earlier run left there (a run without --previous writes it)");
    }
    // Created empty, as every open of a missing file does, for the user to
    // fill or for a run with IPREV = 0 to write.
    create_if_missing(source, kStartFile);
    fail(
        "the file did not exist and was created empty; it must hold the start values because "
        "IPREV = 1");
  }
  InputFile f(source, kStartFile, false);
  read_start_file(rs, f.stream());
}

}  // namespace

std::string start_value_text(double v) { return fmt_fix(v, kWidth, kDecimals); }

double as_saved(double v) {
  double back = v;
  std::string text = start_value_text(v);
  text.erase(0, text.find_first_not_of(' '));
  if (!parse_free_real(text, back)) return v;
  return back;
}

void read_start_file(RunState& rs, std::istream& f) {
  LineReader in(f, kStartFile);
  InputNotes* notes = rs.input_notes;
  for (int I = 1; I <= rs.NV; ++I) {
    FreeRead op(in, "the start values (" + std::to_string(rs.NV) + " are needed)");
    rs.X(I) = op.next_real("the value of parameter " + std::to_string(I));
    if (notes != nullptr) {
      notes->read(kStartFile, op.last_token_line(), op.last_token(), number_text(rs.X(I)),
                  "start value of parameter " + std::to_string(I));
    }
  }
  if (notes == nullptr) return;
  // Values beyond the NV-th are not read: a file of another design.
  long left = 0;
  int from = 0;
  std::string line;
  while (in.next_line(line)) {
    const long n = count_numbers(line);
    if (n > 0 && from == 0) from = in.line_number();
    left = add_counts(left, n);
  }
  if (left > 0) {
    notes->warn(kStartFile, from,
                std::to_string(left) + " more " + (left == 1 ? "value stands" : "values stand") +
                    " after the " + std::to_string(rs.NV) +
                    " that the design reads: not read; was the file written by a run of another "
                    "design?");
  }
}

void STARTV(RunState& rs, int mode) {
  if (mode == 1 && rs.start_sink != nullptr) {
    *rs.start_sink = start_text(rs);
  } else if (mode == 1) {
    write_start(rs);
  } else {
    read_start(rs);
  }
}

}  // namespace rps
