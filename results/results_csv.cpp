// --csv PREFIX: the cells and the parameters as two CSV tables. Each value
// is the very double that the JSON results hold, computed by the same
// routines from the same run state.
#include "results/results_csv.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "model/parameter_layout.h"
#include "model/posterior.h"
#include "report/fit.h"
#include "results/rater_names.h"
#include "run/files.h"

namespace rps {

namespace {

// One record: the fields joined by commas, ended with CR LF.
void add_record(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out += ',';
    out += csv_field(fields[k]);
  }
  out += "\r\n";
}

// The item's column: its rater's name, or item1, item2, ...
std::string item_column(const RunSummary& s, int I) {
  const auto i = static_cast<std::size_t>(I - 1);
  return i < s.rater_names.size() ? s.rater_names[i] : "item" + std::to_string(I);
}

// One row per listed cell: its levels (or a panel's positive ratings),
// observed and expected frequency, the standardized residual
// (O - E) / sqrt(E), and the posterior classification of its cases.
std::string patterns_table(const RunSummary& s) {
  const RunState& rs = *s.fitted;
  std::string out;
  std::vector<std::string> header = {kCellColumn};
  if (rs.IVARY == 1) {
    header.emplace_back(kPositiveRatingsColumn);
  } else {
    for (int I = 1; I <= rs.NITEMS; ++I) header.push_back(item_column(s, I));
  }
  for (const char* c : kPatternValueColumns) header.emplace_back(c);
  add_record(out, header);
  for (int N = 1; N <= rs.NPAT; ++N) {
    const PatternPosterior p = pattern_posterior(rs, N);
    std::vector<std::string> row = {std::to_string(N)};
    if (rs.IVARY == 1) {
      row.push_back(std::to_string(N - 1));
    } else {
      for (int I = 1; I <= rs.NITEMS; ++I) row.push_back(std::to_string(rs.IPAT(N, I)));
    }
    const double o = rs.OBSF(N), e = rs.EXPF(N);
    row.push_back(csv_number(o));
    row.push_back(csv_number(e));
    row.push_back(csv_number((o - e) / std::sqrt(e)));  // undefined for E = 0
    row.push_back(csv_number(p.P2));
    row.push_back(p.likely == 0 ? "" : std::to_string(p.likely));
    row.push_back(csv_number(p.trait));
    add_record(out, row);
  }
  return out;
}

// One row per position of X; with the bootstrap its standard error and 95%
// percentile interval (empty for a held parameter, which the replicates do
// not estimate). With the raters' names of RATERS.json two columns end each
// row, after those that a table without names has, so that a reader of the
// columns by their place keeps working: `item`, the number of the rater
// whose own slope or threshold the row is, and `rater_name`, the rater's
// name exactly as the file gives it (both empty for the other parameters).
//
// The one-class model's file has the same columns but those of the
// bootstrap, which fits the two-class model only: `rs` is its fitted
// state, `d` its details and `b` null.
std::string parameters_table(const RunSummary& s, const RunState& rs, const FitDetails* d,
                             const BootstrapResult* b) {
  std::string out;
  std::vector<std::string> header = {"number",   "name",        "meaning",
                                     "estimate", "lower_bound", "upper_bound",
                                     "held",     "on_bound",    "standard_error"};
  if (b != nullptr)
    header.insert(header.end(), {"bootstrap_se", "interval_lower", "interval_upper"});
  const bool names = !s.rater_names.empty() && rs.IVARY != 1;
  if (names) header.insert(header.end(), {"item", "rater_name"});
  add_record(out, header);
  for (int P = 1; P <= rs.NV; ++P) {
    const bool bounded = parameter_bounded(P);
    const int side = bound_reached(rs, P);
    std::vector<std::string> row = {std::to_string(P),
                                    parameter_name(rs, P),
                                    parameter_meaning(rs, P),
                                    csv_number(rs.X(P)),
                                    bounded ? csv_number(parameter_lower(rs, P)) : "",
                                    bounded ? csv_number(parameter_upper(rs, P)) : "",
                                    rs.IFIXED(P) != 0 ? "true" : "false",
                                    side < 0   ? "lower"
                                    : side > 0 ? "upper"
                                               : ""};
    // From the observed information; empty when held, on a bound or not
    // defined.
    row.push_back(d != nullptr && d->information.defined
                      ? csv_number(d->information.se[static_cast<std::size_t>(P - 1)])
                      : "");
    if (b != nullptr) {
      const BootstrapStatistic* st = bootstrap_statistic(*b, P);
      row.push_back(st != nullptr ? csv_number(st->se) : "");
      row.push_back(st != nullptr ? csv_number(st->lower) : "");
      row.push_back(st != nullptr ? csv_number(st->upper) : "");
    }
    if (names) {
      const int rater = parameter_rater(rs, P);
      row.push_back(rater > 0 ? std::to_string(rater) : "");
      row.push_back(rater > 0 ? s.rater_names[static_cast<std::size_t>(rater - 1)] : "");
    }
    add_record(out, row);
  }
  return out;
}

// With --compare-latent-class: the latent class model beside this one, a
// row per figure. Its fit statistics and this model's (model "latent class"
// or "latent trait"), its class sizes, every rater's level probabilities
// per class and, for dichotomous ratings, each rater's sensitivity (level 2
// in class 2) and specificity (level 1 in class 1); a boundary estimate has
// no standard error.
std::string latent_class_table(const RunSummary& s) {
  const RunState& rs = *s.fitted;
  const LatentClassResult& r = *s.details->latent_class;
  std::string out;
  add_record(out, {"model", "quantity", "class", "rater", "level", "estimate", "standard_error",
                   "boundary"});
  const auto figure = [&](const char* model, const char* quantity, double v) {
    add_record(out, {model, quantity, "", "", "", csv_number(v), "", ""});
  };
  const FitStatistics f = fit_statistics(rs);
  if (r.fitted) {
    figure("latent class", "log_likelihood", r.log_likelihood);
    figure("latent class", "parameters", r.parameters);
    figure("latent class", "g2", r.g2);
    figure("latent class", "x2", r.x2);
    figure("latent class", "df", r.df);
    figure("latent class", "aic", r.aic);
    figure("latent class", "bic", r.bic);
    figure("latent class", "adjusted_bic", r.adjusted_bic);
  }
  figure("latent trait", "log_likelihood", r.trait.log_likelihood);
  figure("latent trait", "parameters", r.trait.parameters);
  figure("latent trait", "g2", r.trait_g2);
  figure("latent trait", "x2", f.X2);
  figure("latent trait", "df", r.trait_df);
  figure("latent trait", "aic", r.trait.aic);
  figure("latent trait", "bic", r.trait.bic);
  figure("latent trait", "adjusted_bic", r.trait.adjusted_bic);
  if (!r.fitted) return out;
  const auto row = [&](const char* quantity, int c, int i, int j, const ClassProbability& p) {
    add_record(out, {"latent class", quantity, c > 0 ? std::to_string(c) : "",
                     i == 0 ? "" : (rs.IVARY == 1 ? std::string("panel") : item_column(s, i)),
                     j > 0 ? std::to_string(j) : "", csv_number(p.estimate),
                     p.boundary ? "" : csv_number(p.se), p.boundary ? "true" : "false"});
  };
  for (int c = 1; c <= 2; ++c) row("class_size", c, 0, 0, r.class_size[c - 1]);
  for (int c = 1; c <= 2; ++c) {
    for (int i = 1; i <= r.raters; ++i) {
      for (int j = 1; j <= r.levels; ++j)
        row("probability", c, i, j, class_probability(r, c, i, j));
    }
  }
  if (r.levels == 2) {
    for (int i = 1; i <= r.raters; ++i) {
      row("sensitivity", 2, i, 2, class_probability(r, 2, i, 2));
      row("specificity", 1, i, 1, class_probability(r, 1, i, 1));
    }
  }
  return out;
}

// The covariance matrix of the estimated parameters from the observed
// information: a column `parameter` with the row's name, then a column per
// parameter named as the JSON's `parameters` name it (HDIFF, SLOPE(2), ...).
// When the information matrix is not positive definite the file holds the
// header of the names alone, no row.
std::string covariance_table(const RunSummary& s) {
  const InformationResult& info = s.details->information;
  std::string out;
  std::vector<std::string> header = {"parameter"};
  header.insert(header.end(), info.names.begin(), info.names.end());
  add_record(out, header);
  if (!info.defined) return out;
  const std::size_t n = info.positions.size();
  for (std::size_t p = 0; p < n; ++p) {
    std::vector<std::string> row = {info.names[p]};
    for (std::size_t q = 0; q < n; ++q) row.push_back(csv_number(info.covariance[p * n + q]));
    add_record(out, row);
  }
  return out;
}

}  // namespace

std::string csv_covariance_file(const std::string& prefix) { return prefix + "-covariance.csv"; }

std::string csv_latent_class_file(const std::string& prefix) {
  return prefix + "-latent-class.csv";
}

std::string csv_one_class_parameters_file(const std::string& prefix) {
  return prefix + "-one-class-parameters.csv";
}

std::string csv_patterns_file(const std::string& prefix) { return prefix + "-patterns.csv"; }
std::string csv_parameters_file(const std::string& prefix) { return prefix + "-parameters.csv"; }

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_number(double v) {
  if (!std::isfinite(v)) return "";
  char buffer[32];  // the shortest form of a double takes at most 24 characters
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, v);
  return res.ec == std::errc() ? std::string(buffer, res.ptr) : "";
}

void write_csv(const RunSummary& summary) {
  const std::string patterns = csv_patterns_file(summary.asked.csv);
  const std::string parameters = csv_parameters_file(summary.asked.csv);
  replace_file(patterns, patterns_table(summary), patterns);
  replace_file(parameters,
               parameters_table(summary, *summary.fitted, summary.details, summary.bootstrap),
               parameters);
  if (summary.details != nullptr) {
    const std::string covariance = csv_covariance_file(summary.asked.csv);
    replace_file(covariance, covariance_table(summary), covariance);
  }
  if (summary.details != nullptr && summary.details->latent_class) {
    const std::string latent = csv_latent_class_file(summary.asked.csv);
    replace_file(latent, latent_class_table(summary), latent);
  }
  // With --compare-one-class, the one-class model's parameters; only the
  // header when it could not be fitted, so that no older fit's rows stay.
  if (summary.details != nullptr && summary.details->one_class) {
    const OneClassResult& o = *summary.details->one_class;
    const std::string one = csv_one_class_parameters_file(summary.asked.csv);
    std::string text;
    if (o.state) {
      text = parameters_table(summary, *o.state, o.details.get(), nullptr);
    } else {
      text = parameters_table(summary, *summary.fitted, nullptr, nullptr);
      text.erase(text.find("\r\n") + 2);
    }
    replace_file(one, text, one);
  }
}

}  // namespace rps
