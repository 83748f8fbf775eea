#include "data/startv.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "run/fields.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr const char* kStartFile = "START.RPS";
constexpr int kWidth = 20;     // each value: fixed point in 20 columns
constexpr int kDecimals = 10;  // with 10 decimals

[[noreturn]] void fail(const std::string& what) {
  throw RunEnd{EndKind::InputError, kStartFile, 0, what};
}

// The file's text: X(1..NV), one value per line.
std::string start_text(const RunState& rs) {
  std::ostringstream text;
  for (int I = 1; I <= rs.NV; ++I) put_line(text, fmt_fix(rs.X(I), kWidth, kDecimals));
  return text.str();
}

void write_start(const RunState& rs) {
  namespace fs = std::filesystem;
  const std::string text = start_text(rs);
  const fs::path target = rs.dir / kStartFile;
  std::error_code ec;
  if (fs::is_directory(target, ec)) fail("is a folder, not a file; it cannot be written");
  // The new contents go to a temporary file beside it, renamed over the old
  // file only when complete: an interrupted or failed write never leaves a
  // half-written start file, and the old one stays as it was.
  const fs::path temp = rs.dir / (std::string(kStartFile) + ".new-" + std::to_string(getpid()));
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) fail("cannot be written (no temporary file can be made in its folder)");
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.flush();
    if (!f) {
      f.close();
      fs::remove(temp, ec);
      fail("cannot be written (the disk may be full)");
    }
    f.close();
    if (!f) {
      fs::remove(temp, ec);
      fail("cannot be written (the disk may be full)");
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    fail("cannot be replaced");
  }
}

void read_start(RunState& rs) {
  const std::filesystem::path source = rs.dir / kStartFile;
  std::error_code ec;
  if (std::filesystem::is_directory(source, ec)) fail("is a folder, not a file; it cannot be read");
  std::ifstream f(source, std::ios::binary);
  if (!f) fail("cannot be opened for reading (it is needed because IPREV = 1)");
  read_start_file(rs, f);
}

}  // namespace

void read_start_file(RunState& rs, std::istream& f) {
  LineReader in(f, kStartFile);
  for (int I = 1; I <= rs.NV; ++I) {
    FreeRead op(in, "the start values (" + std::to_string(rs.NV) + " are needed)");
    rs.X(I) = op.next_real("the value of parameter " + std::to_string(I));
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
