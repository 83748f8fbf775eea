// --plot: the figure is written in the format its extension names, and the
// file is well formed, for every kind of design: a full table of 2 raters on
// 4 levels and of 7 dichotomous raters, a varying panel, an indexed table, a
// shared slope, and a run stopped by the evaluation limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/fields.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// Size of a PNG figure in pixels: 1260 x 480 points at 1.5 pixels a point.
constexpr std::uint32_t kPngWidth = 1890;
constexpr std::uint32_t kPngHeight = 720;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// A design: an example folder with some control-file lines changed
// (line, value), and for `indexed` the table rewritten as its observed cells.
struct Design {
  const char* name;
  const char* example;
  std::vector<std::pair<int, int>> settings;
  bool indexed = false;
  int drop_line = 0;  // a start value to remove (the slope that EME shares)
};

const Design kDesigns[] = {
    {"2 raters, 4 levels", "neurologists", {}},
    {"7 raters", "pathologists", {}},
    {"varying panel", "neurosis", {}},
    {"indexed", "neurologists", {{4, 1}}, true},
    {"EME", "neurologists", {{10, 1}}, false, 30},
    {"limit, logistic", "neurologists", {{2, 40}, {9, 3}}},
};

void lay_design(const TempDir& dir, const Design& d) {
  const std::string base = "examples/" + std::string(d.example) + "/";
  auto control = split_lines(read_file(test::source_path(base + "INPUT.RPS")));
  for (const auto& [line, value] : d.settings) {
    control[static_cast<std::size_t>(line - 1)] = fmt_int(value, 4);
  }
  if (d.drop_line > 0) control.erase(control.begin() + (d.drop_line - 1));
  write_file(dir / "INPUT.RPS", test::lines(control));
  std::string data = read_file(test::source_path(base + "DATA.RPS"));
  if (d.indexed) {
    std::istringstream in(data);
    std::vector<int> f;
    for (int v; in >> v;) f.push_back(v);
    std::string rows;
    int n = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] == 0) continue;
      ++n;
      rows += std::to_string(i / 4 + 1) + " " + std::to_string(i % 4 + 1) + " " +
              std::to_string(f[i]) + "\r\n";
    }
    data = std::to_string(n) + "\r\n" + rows;
  }
  write_file(dir / "DATA.RPS", data);
}

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// PNG: the signature, then the IHDR chunk with the figure's size.
void check_png(const std::string& f) {
  ASSERT_GT(f.size(), 33u);
  EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(f.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(f, 16), kPngWidth);
  EXPECT_EQ(big_endian(f, 20), kPngHeight);
  EXPECT_EQ(f.substr(f.size() - 8, 4), "IEND");
}

// SVG: an XML declaration, one <svg> root element that closes at the end.
// With Python at hand the file is also parsed as XML.
void check_svg(const std::string& f, const fs::path& path) {
  EXPECT_EQ(f.rfind("<?xml", 0), 0u);
  const std::size_t root = f.find("<svg");
  ASSERT_NE(root, std::string::npos);
  EXPECT_EQ(f.find("<svg", root + 1), std::string::npos);
  EXPECT_NE(f.find("width=\"1260pt\"", root), std::string::npos);
  const std::size_t close = f.rfind("</svg>");
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(f.find_first_not_of(" \r\n", close + 6), std::string::npos);
  if (std::system("python3 -c '' >/dev/null 2>&1") == 0) {
    const std::string cmd =
        "python3 -c \"import sys, xml.etree.ElementTree as E; "
        "sys.exit(0 if E.parse(sys.argv[1]).getroot().tag.endswith('svg') else 1)\" '" +
        path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

// PDF: the header and, after the last object, the end-of-file marker.
void check_pdf(const std::string& f) {
  EXPECT_EQ(f.rfind("%PDF-", 0), 0u);
  const std::size_t eof = f.rfind("%%EOF");
  ASSERT_NE(eof, std::string::npos);
  EXPECT_EQ(f.find_first_not_of("\r\n", eof + 5), std::string::npos);
}

TEST(Figure, EveryDesignInEveryFormat) {
  for (const auto& d : kDesigns) {
    for (const char* ext : {".png", ".svg", ".pdf"}) {
      SCOPED_TRACE(std::string(d.name) + " " + ext);
      TempDir dir;
      lay_design(dir, d);
      const std::string name = std::string("figure") + ext;
      const auto r = run_rpse(dir.path(), {"--plot", name});
      ASSERT_NE(r.status, 1) << r.out;
      ASSERT_TRUE(fs::exists(dir / name));
      const std::string f = read_file(dir / name);
      if (std::string(ext) == ".png") check_png(f);
      if (std::string(ext) == ".svg") check_svg(f, dir / name);
      if (std::string(ext) == ".pdf") check_pdf(f);
    }
  }
}

// The figure goes where the path says from the current folder (not from
// -C); a figure that cannot be written ends the run with status 1 and the
// error line, after the run's own files are complete.
TEST(Figure, PathsAndWriteFailure) {
  TempDir here, there;
  lay_design(there, kDesigns[2]);
  const auto r = run_rpse(here.path(), {"-C", there.path().string(), "--plot", "f.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(here / "f.png"));
  EXPECT_FALSE(fs::exists(there / "f.png"));

  for (const char* ext : {".png", ".svg", ".pdf"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    lay_design(dir, kDesigns[2]);
    const std::string name = std::string("no/such/folder/f") + ext;
    const auto bad = run_rpse(dir.path(), {"--plot", name});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(
        bad.out.find(" <<ERROR>>  " + name + ": the file cannot be written; run stopped.\r\n"),
        std::string::npos)
        << bad.out;
    EXPECT_TRUE(fs::exists(dir / "OUTPUT.RPS"));
  }
}

}  // namespace
}  // namespace rps
