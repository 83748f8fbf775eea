#include "results/figure_plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "run/run_end.h"

namespace rps {

namespace {

constexpr const char* kPlugin = "rpse-figure.so";
constexpr const char* kEntry = "rpse_figure_write_plot";
constexpr const char* kSvgEntry = "rpse_figure_svg";
using Entry = void (*)(const void* summary);
using SvgEntry = void (*)(const void* summary, void* svg);

// The plug-in's entries, found once it is open.
struct Entries {
  Entry write = nullptr;
  SvgEntry svg = nullptr;
};
Entries entries;

// The folder of the running program, from the kernel's own link to it.
std::filesystem::path program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void open_figure_plugin() {
  if (entries.write != nullptr) return;
  const std::filesystem::path folder = program_folder();
  std::string why = "the folder of the program is not known";
  for (const std::filesystem::path& p :
       {folder / kPlugin, folder / ".." / "lib" / "rpse" / kPlugin}) {
    if (folder.empty()) break;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
      // Installed, the plug-in is in lib/rpse beside the program's bin.
      why = "it is neither beside the program (" + (folder / kPlugin).string() + ") nor in " +
            (folder.parent_path() / "lib" / "rpse" / kPlugin).string();
      continue;
    }
    // RTLD_GLOBAL: the plug-in's own libraries (the drawing library and its
    // font configuration) can then be found by name, as the plug-in does
    // to release their caches when it is done.
    void* handle = dlopen(p.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      why = std::string("it cannot be opened: ") + (e != nullptr ? e : "unknown error");
      break;
    }
    void* sym = dlsym(handle, kEntry);
    void* svg = dlsym(handle, kSvgEntry);
    if (sym == nullptr || svg == nullptr) {
      why = std::string("it has no ") + (sym == nullptr ? kEntry : kSvgEntry);
      break;
    }
    entries.write = reinterpret_cast<Entry>(sym);
    entries.svg = reinterpret_cast<SvgEntry>(svg);
    return;
  }
  throw RunEnd{EndKind::InputError, kPlugin, 0,
               "the figure's plug-in is needed for --plot and --html, but " + why};
}

void plot_through_plugin(const RunSummary& summary) {
  open_figure_plugin();
  entries.write(&summary);
}

std::string svg_through_plugin(const RunSummary& summary) {
  open_figure_plugin();
  std::string svg;
  entries.svg(&summary, &svg);
  return svg;
}

}  // namespace rps
