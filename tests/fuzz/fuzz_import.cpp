// Fuzz target: a table of ratings through the whole import in memory: the
// CSV reader, the columns, the levels, the layout, the start values and the
// texts of the case's files. The first byte chooses the delimiter, labelled
// or numeric levels, a panel and a mapping of values (--recode), whose text
// is then the first line of the rest; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import/case_files.h"
#include "import/csv_table.h"
#include "import/layout.h"
#include "import/raters_file.h"
#include "import/ratings.h"
#include "import/start_values.h"
#include "run/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char delimiter = (data[0] & 1) != 0 ? '\t' : ',';
  const bool labels = (data[0] & 2) != 0;
  const bool panel = (data[0] & 4) != 0;
  const bool recode = (data[0] & 8) != 0;
  try {
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    rps::LevelScale labelled;
    if (recode) {
      // The mapping and a list of missing values from the first line; a
      // mapping that is refused says why in words.
      const std::size_t end = text.find('\n');
      const std::string mapping = text.substr(0, end);
      text = end == std::string::npos ? std::string() : text.substr(end + 1);
      if (!rps::missing_values("NA,x,", labelled.missing).empty()) std::abort();
      const std::string error = rps::recoded_levels(mapping, {}, labelled);
      if (!error.empty()) return 0;
      if (labelled.count() < 2 || labelled.count() > 5 || !labelled.recoded()) std::abort();
      for (const rps::RecodedValue& v : labelled.recode) {
        if (v.level < 1 || v.level > labelled.count()) std::abort();
        if (labelled.missing.holds(v.value.text)) std::abort();
      }
    }
    const rps::CsvTable t = rps::parse_csv(std::move(text), "t.csv", delimiter);
    int line = t.header.line;
    for (const rps::CsvRecord& r : t.rows) {
      // Every record as long as the header, its text inside the file, its
      // line after the one before.
      if (r.fields.size() != t.header.fields.size()) std::abort();
      if (r.begin > r.end || r.end > t.text.size()) std::abort();
      if (r.line <= line) std::abort();
      line = r.line;
    }
    if (t.rows.empty()) return 0;
    const std::vector<int> columns = rps::chosen_columns(t, "");
    if (labels && !recode && !rps::labelled_levels("a,b,c", labelled).empty()) std::abort();
    rps::RatingTally tally(t, columns, labels || recode ? &labelled : nullptr, panel);
    for (const rps::CsvRecord& r : t.rows) tally.add(t, r);
    const rps::Ratings ratings = tally.finish();
    const rps::LevelScale& scale = ratings.scale;
    const rps::CaseTable cases = rps::tabulate(ratings, panel, "t.csv");
    const std::vector<double> x = rps::start_vector(ratings, cases);
    // The thresholds of every item ascend strictly, inside their bounds.
    const int nslope = panel ? 1 : cases.items;
    const int nthr = panel ? 1 : cases.items;
    for (int i = 0; i < nthr; ++i) {
      double prev = -10.0;
      for (int j = 2; j <= cases.levels; ++j) {
        const double v = x[static_cast<std::size_t>(4 + nslope + i * (cases.levels - 1) + j - 2)];
        if (!(v > prev) || !(v < 10.0)) std::abort();
        prev = v;
      }
    }
    long total = 0;
    for (long c : cases.counts) total += c;
    for (const rps::IndexedCell& c : cases.listed) total += c.count;
    if (total != cases.cases) std::abort();
    (void)rps::data_text(cases);
    (void)rps::control_text("t", ratings, cases, x);
    rps::RatersFile r;
    r.raters = ratings.raters;
    r.columns = ratings.columns;
    r.scale = scale;
    (void)rps::raters_text(r);
  } catch (const rps::RunEnd& end) {
    if (end.kind != rps::EndKind::InputError) std::abort();
  }
  return 0;
}
