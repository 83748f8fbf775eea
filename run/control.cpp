#include "run/control.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "run/input_notes.h"
#include "run/parameter_positions.h"
#include "run/run_end.h"
#include "run/text.h"

namespace rps {

namespace {

constexpr int kIntWidth = 4;    // integer fields: columns 1-4
constexpr int kRealWidth = 10;  // real fields: columns 1-10
constexpr int kImplied = 2;     // implied decimals of a real field without a point

[[noreturn]] void reject(const LineReader& in, int line, const std::string& what) {
  throw RunEnd{EndKind::InputError, in.file(), line, what};
}

std::string range_text(const char* name, int value, int lo, int hi) {
  return std::string(name) + " = " + std::to_string(value) + " is outside the range " +
         std::to_string(lo) + " to " + std::to_string(hi);
}

int power(int base, int n) {
  int r = 1;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

// The designs that the fixed tables can hold. Checked after the ten
// fixed-parameter lines, before any start value is read or saved, so that a
// rejected run writes nothing.
void check_design(const RunState& rs, const LineReader& in) {
  constexpr int kLineNLEV = 5, kLineNITEMS = 6, kLineMC = 7, kLineIFIX = 15;
  if (rs.NLEV < kMinLatent || rs.NLEV > kMaxLatent) {
    reject(in, kLineNLEV,
           range_text("NLEV (latent trait levels)", rs.NLEV, kMinLatent, kMaxLatent));
  }
  if (rs.MC < kMinLevels || rs.MC > kMaxLevels) {
    reject(in, kLineMC, range_text("MC (response levels)", rs.MC, kMinLevels, kMaxLevels));
  }
  if (rs.IVARY == 1) {
    if (rs.NITEMS < 1 || rs.NITEMS > kMaxPanel) {
      reject(in, kLineNITEMS,
             range_text("NITEMS (raters of a varying panel)", rs.NITEMS, 1, kMaxPanel));
    }
  } else {
    if (rs.NITEMS < 1 || rs.NITEMS > kMaxItems) {
      reject(in, kLineNITEMS, range_text("NITEMS (items or raters)", rs.NITEMS, 1, kMaxItems));
    }
    if (rs.INDEXD != 1 && power(rs.MC, rs.NITEMS) > kMaxCells) {
      reject(in, kLineNITEMS,
             "a full table of NITEMS = " + std::to_string(rs.NITEMS) + " items with MC = " +
                 std::to_string(rs.MC) + " levels has " + std::to_string(power(rs.MC, rs.NITEMS)) +
                 " cells, more than the limit of " + std::to_string(kMaxCells));
    }
  }
  for (int k = 1; k <= kMaxFixed; ++k) {
    if (rs.IFIX(k) < 0 || rs.IFIX(k) > kMaxParams) {
      reject(in, kLineIFIX + k - 1,
             range_text(("IFIX(" + std::to_string(k) + ") (fixed parameter number)").c_str(),
                        rs.IFIX(k), 0, kMaxParams));
    }
  }
  if (rs.NV > kMaxParams) {
    reject(in, 0,
           "the design needs NV = " + std::to_string(rs.NV) +
               " parameters (4 + NSLOPE + NTHR x (MC - 1)), more than the limit of " +
               std::to_string(kMaxParams));
  }
}

}  // namespace

namespace {

// --- What a field's columns hold or leave out --------------------------------
//
// The field rules read some texts as something other than what their writer
// most likely meant: the rules stay as they are, and these checks say so.

bool blank(char c) { return c == ' ' || c == '\t'; }
bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' ||
         c == 'D' || c == 'd';
}

// The first blank- or comma-separated token of a text, from position `from`.
std::string token_at(std::string_view line, std::size_t from, std::size_t* where = nullptr) {
  std::size_t i = std::min(from, line.size());
  while (i < line.size() && (blank(line[i]) || line[i] == ',')) ++i;
  const std::size_t start = i;
  while (i < line.size() && !blank(line[i]) && line[i] != ',') ++i;
  if (where != nullptr) *where = start;
  return std::string(line.substr(start, i - start));
}

// Records the field just read and adds a warning for each trap it holds:
// a number that runs past the last column of its field, a field left empty
// with its number further right, a comma inside the field (it ends the
// field), blanks between the characters of a number (they are skipped), and
// for a real field a number without a decimal point (its last two digits
// are decimals).
void note_field(InputNotes* notes, const LineReader& in, int width, bool real,
                const std::string& value, const std::string& meaning) {
  if (notes == nullptr) return;
  const std::string& line = in.last_line();
  const auto w = static_cast<std::size_t>(width);
  const std::string_view columns = std::string_view(line).substr(0, std::min(line.size(), w));
  const std::string text = trimmed(columns);
  const std::string& file = in.file();
  const int n = in.line_number();
  notes->read(file, n, text, value, meaning);
  const std::string cols = "columns 1-" + std::to_string(width);
  if (line.size() > w && !blank(line[w - 1]) && line[w - 1] != ',' && number_char(line[w])) {
    std::size_t start = w - 1;
    while (start > 0 && !blank(line[start - 1]) && line[start - 1] != ',') --start;
    const std::string written = token_at(line, start);
    double v = 0.0;
    if (!parse_free_real(written, v)) return;  // a remark right after the field
    notes->warn(file, n,
                meaning + ": " + in_quotes(written) + " runs past column " + std::to_string(width) +
                    ", the last of its field: only " + cols + " are read, giving " + value);
    return;
  }
  if (text.empty()) {
    std::size_t where = 0;
    const std::string next = token_at(line, w, &where);
    double v = 0.0;
    if (!next.empty() && parse_free_real(next, v)) {
      notes->warn(file, n,
                  meaning + ": the field (" + cols + ") is empty and reads 0, but the line holds " +
                      in_quotes(next) + " from column " + std::to_string(where + 1) +
                      "; is a line missing above, or the value outside its columns?");
    }
    return;
  }
  const std::size_t comma = columns.find(',');
  if (comma != std::string_view::npos && !trimmed(columns.substr(comma + 1)).empty()) {
    notes->warn(file, n,
                meaning + ": a comma ends a field, so " + in_quotes(text) + " reads as " + value +
                    (real ? " (a decimal point is written \".\")" : ""));
    return;
  }
  const std::string number = trimmed(columns.substr(0, comma));
  if (number.find_first_of(" \t") != std::string::npos) {
    notes->warn(file, n,
                meaning + ": blanks inside a field are skipped, so " + in_quotes(number) +
                    " reads as " + value);
    return;
  }
  if (real && number.find('.') == std::string::npos && value != "0" && value != "-0") {
    if (number.find_first_of("EeDd") == std::string::npos) {
      notes->warn(file, n,
                  meaning + ": \"" + number +
                      "\" has no decimal point, so its last two digits are decimals: read as " +
                      value + " (write \"" + number + ".\" for " + number + ")");
    } else {
      notes->warn(file, n,
                  meaning + ": \"" + number +
                      "\" has no decimal point, so it counts hundredths before its exponent "
                      "applies: read as " +
                      value);
    }
  }
}

int int_field(RunState& rs, LineReader& in, const std::string& name) {
  const int v = read_int_field(in, kIntWidth, name);
  note_field(rs.input_notes, in, kIntWidth, false, std::to_string(v), name);
  return v;
}

// Warnings on the settings as a whole, once lines 1 to 24 are read.
void note_settings(const RunState& rs, const LineReader& in) {
  InputNotes* notes = rs.input_notes;
  if (notes == nullptr) return;
  const std::string& file = in.file();
  constexpr int kLineNDIST = 8, kLineIOGIVE = 9, kLineIFIX = 15;
  if (rs.NDIST != 2) {
    notes->warn(file, kLineNDIST,
                "NDIST = " + std::to_string(rs.NDIST) +
                    ": the model always has two latent distributions; the value is only "
                    "printed in the report");
  }
  if (rs.IOGIVE < 1 || rs.IOGIVE > 3) {
    notes->warn(file, kLineIOGIVE,
                "IOGIVE = " + std::to_string(rs.IOGIVE) +
                    " selects the logistic ogive, and the report names no ogive (1 normal, 2 "
                    "normal approximation, 3 logistic)");
  }
  for (int k = 1; k <= kMaxFixed; ++k) {
    const int P = rs.IFIX(k);
    if (P == 0) continue;
    const int line = kLineIFIX + k - 1;
    if (P > rs.NV) {
      notes->warn(file, line,
                  "IFIX(" + std::to_string(k) + ") = " + std::to_string(P) +
                      " names no parameter (the design has NV = " + std::to_string(rs.NV) +
                      "), yet it lowers the number of free parameters and so the degrees of "
                      "freedom");
      continue;
    }
    for (int e = 1; e < k; ++e) {
      if (rs.IFIX(e) == P) {
        notes->warn(file, line,
                    "parameter " + std::to_string(P) + " is listed as held twice (also on line " +
                        std::to_string(kLineIFIX + e - 1) +
                        "); each entry lowers the number of free parameters, so the degrees of "
                        "freedom count it twice");
        break;
      }
    }
  }
}

}  // namespace

void read_control(RunState& rs, LineReader& in) {
  // Lines 1 to 10.
  rs.TITLE = read_title_field(in, kTitleLength);
  if (rs.input_notes != nullptr) {
    const std::string title = trimmed(rs.TITLE);
    rs.input_notes->read(in.file(), in.line_number(), title, title, "title");
  }
  rs.MAXFN = int_field(rs, in, "MAXFN (evaluation limit)");
  rs.IPREV = int_field(rs, in, "IPREV (previous start values)");
  rs.INDEXD = int_field(rs, in, "INDEXD (indexed table)");
  rs.NLEV = int_field(rs, in, "NLEV (latent trait levels)");
  rs.NITEMS = int_field(rs, in, "NITEMS (items or raters)");
  rs.MC = int_field(rs, in, "MC (response levels)");
  rs.NDIST = int_field(rs, in, "NDIST (latent distributions)");
  rs.IOGIVE = int_field(rs, in, "IOGIVE (ogive)");
  rs.IEME = int_field(rs, in, "IEME (EME restriction)");
  rs.NSLOPE = rs.IEME == 1 ? 1 : rs.NITEMS;

  // Lines 11 to 14; line 13 is read and ignored.
  rs.IFREQ = int_field(rs, in, "IFREQ (frequency section)");
  rs.IACCUR = int_field(rs, in, "IACCUR (rating accuracy)");
  int_field(rs, in, "line 13 (unused)");
  rs.IVARY = int_field(rs, in, "IVARY (varying panel)");

  // A varying panel has one shared slope and one shared rating function.
  if (rs.IVARY == 1) rs.NSLOPE = 1;
  rs.NTHR = rs.NITEMS;
  if (rs.IVARY == 1) {
    rs.NTHR = 1;
    rs.IEME = 0;
  }

  // The one design rule of the model: a varying panel counts dichotomous
  // ratings.
  if (rs.MC > 2 && rs.IVARY == 1) {
    throw RunEnd{EndKind::DesignCheck, in.file(), in.line_number(), ""};
  }

  // Lines 15 to 24: the fixed-parameter list.
  int NFIX = 0;
  for (int k = 1; k <= kMaxFixed; ++k) {
    rs.IFIX(k) = int_field(rs, in, "IFIX(" + std::to_string(k) + ") (held parameter)");
    if (rs.IFIX(k) != 0) ++NFIX;
  }

  rs.NV = parameter_vector_size(rs.NSLOPE, rs.NTHR, rs.MC);
  rs.NPAR = rs.NV - NFIX;
  check_design(rs, in);
  note_settings(rs, in);
}

void read_start_values(RunState& rs, LineReader& in, ParameterWords meaning) {
  constexpr int kFirstLine = 25;
  for (int P = 1; P <= rs.NV; ++P) {
    const std::string name =
        "start value of parameter " + std::to_string(P) + " (" + meaning(rs, P) + ")";
    try {
      rs.X(P) = read_real_field(in, kRealWidth, kImplied, name);
    } catch (RunEnd& end) {
      // A line missing anywhere above shifts every later line up, and the
      // file ends before the last start value: say where the values belong.
      if (end.line == in.line_number() + 1) {
        end.message += "; the design has NV = " + std::to_string(rs.NV) +
                       " parameters, whose start values stand on lines " +
                       std::to_string(kFirstLine) + "-" + std::to_string(kFirstLine + rs.NV - 1) +
                       " (is a line missing above?)";
      }
      throw;
    }
    if (rs.input_notes == nullptr) continue;
    note_field(rs.input_notes, in, kRealWidth, true, number_text(rs.X(P)), name);
    if (trimmed(in.last_line()).empty()) {
      rs.input_notes->warn(in.file(), in.line_number(),
                           name +
                               ": the line is empty and reads 0; one blank line too many among "
                               "lines 15-24 would shift every start value down by one line");
    }
  }
}

void note_unread_lines(RunState& rs, LineReader& in, bool values_expected) {
  InputNotes* notes = rs.input_notes;
  if (notes == nullptr) return;
  const int last_needed = in.line_number();
  std::string line;
  bool warned = false;
  while (in.next_line(line)) {
    if (trimmed(line).empty()) continue;
    notes->not_read(in.file(), in.line_number(), trimmed(line));
    const std::string first = token_at(line, 0);
    double v = 0.0;
    if (values_expected && !warned && parse_free_real(first, v)) {
      warned = true;
      notes->warn(in.file(), in.line_number(),
                  in_quotes(first) + " stands after line " + std::to_string(last_needed) +
                      ", the last that the design reads: it is not read; one line too many "
                      "above (a blank one among lines 15-24?) shifts the start values down");
    }
  }
}

}  // namespace rps
