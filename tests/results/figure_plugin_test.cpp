// The figure's plug-in: a run without --plot loads none of the drawing
// library's shared libraries, and a program without its plug-in refuses
// --plot and --html before the fit, with a line that names the plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::TempDir;

namespace fs = std::filesystem;

TEST(FigurePlugin, TheProgramItselfNeedsNoDrawingLibrary) {
  TempDir dir;
  // The dynamic loader lists what it would load, and runs nothing.
  const std::string cmd = "LD_TRACE_LOADED_OBJECTS=1 '" + test::rpse_path().string() + "' > '" +
                          (dir / "loaded.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string loaded = read_file(dir / "loaded.txt");
  EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
  for (const char* lib : {"libcairo", "libfontconfig", "libfreetype", "libpng", "libpixman"}) {
    EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << "\n" << loaded;
  }
}

TEST(FigurePlugin, WithoutItPlotIsRefusedBeforeTheFit) {
  // --plot, and --html, whose page draws its figures through the plug-in.
  struct Case {
    const char* option;
    const char* file;
  };
  for (const Case& c : {Case{"--plot", "f.svg"}, Case{"--html", "p.html"}}) {
    SCOPED_TRACE(c.option);
    TempDir bin, dir;
    // The program alone, away from its plug-in.
    fs::copy_file(test::rpse_path(), bin / "rpse");
    test::copy_example(dir.path(), "neurologists");
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + (bin / "rpse").string() +
                            "' " + c.option + " " + c.file + " > out.txt 2> err.txt";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find(" <<ERROR>>  rpse-figure.so: the figure's plug-in is needed for --plot and "
                       "--html, but "),
              std::string::npos)
        << out;
    // Both places it looks in are named: beside the program, and where an
    // installation puts it.
    const fs::path folder = fs::canonical(bin.path());  // as the kernel names the program's
    const std::string looked = "it is neither beside the program (" +
                               (folder / "rpse-figure.so").string() + ") nor in " +
                               (folder.parent_path() / "lib" / "rpse" / "rpse-figure.so").string();
    EXPECT_NE(out.find(looked), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
    EXPECT_FALSE(fs::exists(dir / c.file));
    // Without the option the same program runs as ever.
    const std::string plain = "cd '" + dir.path().string() + "' && '" + (bin / "rpse").string() +
                              "' > out.txt 2> err.txt";
    EXPECT_EQ(std::system(plain.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "OUTPUT.RPS"));
  }
}

}  // namespace
}  // namespace rps
