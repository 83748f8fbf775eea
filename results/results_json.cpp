// --json FILE: every result of the run for other programs. The statistics
// are those of the report, computed the same way from the same run state;
// numbers are full-precision doubles, and a value that is undefined (a
// quotient by a zero expected frequency, say) is null, never NaN.
#include "results/results_json.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "analysis/information.h"
#include "analysis/run_summary.h"
#include "analysis/trust.h"
#include "model/ogive.h"
#include "model/parameter_layout.h"
#include "model/posterior.h"
#include "report/accuracy.h"
#include "report/estimates.h"
#include "report/fit.h"
#include "results/rater_names.h"
#include "results/warnings.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/options.h"
#include "run/text.h"
#include "run/version.h"

namespace rps {

namespace {

// Keys keep the order in which they are written, so that the file reads
// from the design to the details.
using json = nlohmann::ordered_json;

constexpr int kFormatVersion = 1;     // of the layout below, see the schema
constexpr int kDecisionRules = -999;  // IACCUR that asks for the decision rules

// A number, or null when it is undefined (NaN) or infinite.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The upper tail of the chi-square distribution with df degrees of freedom
// at x: the p-value of a chi-square statistic. Null without degrees of
// freedom or for an undefined statistic; 1 at x <= 0.
json upper_tail(double x, int df) {
  if (df <= 0 || !std::isfinite(x)) return nullptr;
  if (x <= 0.0) return 1.0;
  try {
    const boost::math::chi_squared dist(static_cast<double>(df));
    return number(boost::math::cdf(boost::math::complement(dist, x)));
  } catch (const std::exception&) {
    return nullptr;  // Boost.Math reports a domain or overflow error by throwing
  }
}

std::string trimmed_title(const RunState& rs) {
  std::string t = rs.TITLE;
  const std::size_t end = t.find_last_not_of(' ');
  t.erase(end == std::string::npos ? 0 : end + 1);
  return t;
}

json design_json(const RunState& rs) {
  const char* layout = rs.IVARY == 1    ? "varying panel"
                       : rs.INDEXD == 1 ? "indexed table"
                                        : "full table";
  const char* ogive = rs.IOGIVE == 1   ? "normal"
                      : rs.IOGIVE == 2 ? "normal approximation"
                                       : "logistic";
  json held = json::array();
  for (int P = 1; P <= rs.NV; ++P) {
    if (rs.IFIXED(P) != 0) held.push_back(P);
  }
  json theta = json::array();
  for (int L = 1; L <= rs.NLEV; ++L) theta.push_back(rs.THETA(L));
  return {
      {"title", trimmed_title(rs)},
      {"layout", layout},
      {"items", rs.NITEMS},
      {"levels", rs.MC},
      {"latent_levels", rs.NLEV},
      {"cases", rs.NCASES},
      {"patterns", rs.NPAT},
      {"cells", rs.NCELL},
      {"ogive", ogive},
      {"eme", rs.IEME == 1},
      {"slopes", rs.NSLOPE},
      {"threshold_items", rs.NTHR},
      {"parameters", rs.NV},
      {"estimated_parameters", rs.NPAR},
      {"held_parameters", held},
      {"previous_start_values", rs.IPREV == 1},
      {"evaluation_limit", rs.MAXFN},
      {"frequency_section", rs.IFREQ == 1},
      {"accuracy_option", rs.IACCUR},
      {"latent_grid", {{"theta", theta}, {"spacing", rs.DTHETA}}},
  };
}

json options_json(const Options& o) {
  const SearchSettings& s = o.search;
  return {
      {"directory", o.dir.string()},
      {"starts", s.starts},
      {"seed", s.seed},
      {"jobs", s.jobs},
      {"bootstrap", o.bootstrap},
      {"max_evaluations", s.max_evaluations > 0 ? json(s.max_evaluations) : json(nullptr)},
      {"json", o.json},
      {"plot", o.plot.empty() ? json(nullptr) : json(o.plot)},
      {"csv", o.csv.empty() ? json(nullptr) : json(o.csv)},
      {"previous", s.previous},
  };
}

// The names of the raters and the labels of the levels from the folder's
// RATERS.json, in the order of the items and levels; null when it gives
// none.
json raters_json(const RunSummary& s) {
  if (s.rater_names.empty()) return nullptr;
  return {{"names", s.rater_names}, {"levels", s.level_labels}};
}

// The latent grid at the estimates: G² on the run's grid and on one about
// twice as fine, and per distribution the mass on the end points and the
// points within one standard deviation.
json grid_check_json(const GridCheck* c) {
  if (c == nullptr) return nullptr;
  json classes = json::array();
  for (std::size_t d = 0; d < c->classes.size(); ++d) {
    const ClassGridCheck& k = c->classes[d];
    classes.push_back({{"distribution", static_cast<int>(d) + 1},
                       {"end_mass", number(k.end_mass)},
                       {"lower_end_mass", number(k.lower_end_mass)},
                       {"upper_end_mass", number(k.upper_end_mass)},
                       {"points_within_sd", k.points_within_sd}});
  }
  return {{"levels", c->levels},
          {"spacing", number(c->spacing)},
          {"g2", number(c->g2)},
          {"fine_levels", c->fine_levels},
          {"fine_g2", number(c->fine_g2)},
          {"difference", number(c->difference)},
          {"classes", classes},
          {"warned", c->warned}};
}

// Section 2 of the report; G2 as the last evaluation left it. With the
// details, the criteria and the classification's entropy beside them.
json fit_json(const RunState& rs, const FitDetails* d, const GridCheck* grid) {
  const FitStatistics f = fit_statistics(rs);
  json j = {
      {"g2", number(rs.GSQ)},
      {"g2_p_value", upper_tail(rs.GSQ, f.DF)},
      {"pearson_x2", number(f.X2)},
      {"pearson_x2_p_value", upper_tail(f.X2, f.DF)},
      {"pearson_x2_per_df", f.DF > 0 ? number(f.X2 / static_cast<double>(f.DF)) : json(nullptr)},
      {"df", f.DF},
      {"estimated_parameters", rs.NPAR},
      {"log_likelihood", number(f.LL)},
      {"aic", number(f.AIC)},
      {"schwarz", number(f.SBC)},
      {"expected_total", number(f.SE)},
  };
  j["bic"] = number(f.SBC);
  j["adjusted_bic"] = d != nullptr ? number(d->criteria.adjusted_bic) : json(nullptr);
  j["entropy_r2"] = d != nullptr ? number(d->classification.entropy_r2) : json(nullptr);
  j["grid_check"] = grid_check_json(grid);
  return j;
}

json parameters_json(const RunState& rs, const FitDetails* d) {
  json list = json::array();
  for (int P = 1; P <= rs.NV; ++P) {
    // The standard error from the information: null when held, on a bound
    // or not defined.
    json se = nullptr;
    if (d != nullptr && d->information.defined) se = number(d->information.se[P - 1]);
    const bool bounded = parameter_bounded(P);
    const int side = bound_reached(rs, P);
    list.push_back({
        {"number", P},
        {"name", parameter_name(rs, P)},
        {"meaning", parameter_meaning(rs, P)},
        {"value", number(rs.X(P))},
        {"lower", bounded ? number(parameter_lower(rs, P)) : json(nullptr)},
        {"upper", bounded ? number(parameter_upper(rs, P)) : json(nullptr)},
        {"held", rs.IFIXED(P) != 0},
        {"on_bound", side < 0   ? json("lower")
                     : side > 0 ? json("upper")
                                : json(nullptr)},
        {"standard_error", se},
    });
  }
  return list;
}

// Section 3: the distributions with the latent moments, the slopes with
// their measurement error and latent correlations, the thresholds with
// their means, all from the report's own routines.
json estimates_json(const RunState& rs) {
  const LatentMoments m = latent_moments(rs);
  json dists = json::array();
  for (int d = 1; d <= 2; ++d) {
    dists.push_back({{"number", d},
                     {"prevalence", number(rs.PREV(d))},
                     {"mean", number(rs.XMU(d))},
                     {"sd", number(rs.XSD(d))}});
  }
  json slopes = json::array();
  for (int i = 1; i <= rs.NSLOPE; ++i) {
    const SlopeQuantities q = slope_quantities(rs, m, i);
    slopes.push_back({{"item", rs.NSLOPE > 1 ? json(i) : json(nullptr)},
                      {"slope", number(rs.SLOPE(i))},
                      {"measurement_error", number(q.error)},
                      {"latent_correlation", number(q.R)},
                      {"rho2", number(q.R2)}});
  }
  json thresholds = json::array();
  for (int i = 1; i <= rs.NTHR; ++i) {
    json values = json::array();
    for (int k = 2; k <= rs.MC; ++k) {
      values.push_back({{"level", k}, {"threshold", number(rs.THRESH(i, k))}});
    }
    thresholds.push_back({{"item", rs.IVARY == 1 ? json(nullptr) : json(i)},
                          {"values", values},
                          {"mean", rs.MC > 2 ? number(mean_threshold(rs, i)) : json(nullptr)}});
  }
  return {
      {"latent",
       {{"distributions", dists},
        {"mean_difference", number(2.0 * rs.HDIFF)},
        {"mean", number(m.M)},
        {"within_variance", number(m.W)},
        {"between_variance", number(m.B)},
        {"variance", number(m.V)}}},
      {"slopes", slopes},
      {"thresholds", thresholds},
  };
}

// The model over the latent grid: the densities WGT(d, L) / DTHETA of both
// distributions (each integrating to its prevalence) and every item's
// category probabilities PROB(J, I, L).
json curves_json(const RunState& rs) {
  json density = json::array();
  for (int d = 1; d <= 2; ++d) {
    json row = json::array();
    for (int L = 1; L <= rs.NLEV; ++L) row.push_back(number(rs.WGT(d, L) / rs.DTHETA));
    density.push_back(row);
  }
  json items = json::array();
  for (int I = 1; I <= rs.NTHR; ++I) {
    json levels = json::array();
    for (int J = 1; J <= rs.MC; ++J) {
      json row = json::array();
      for (int L = 1; L <= rs.NLEV; ++L) row.push_back(number(rs.PROB(J, I, L)));
      levels.push_back(row);
    }
    items.push_back({{"item", rs.IVARY == 1 ? json(nullptr) : json(I)}, {"probabilities", levels}});
  }
  return {{"density", density}, {"items", items}};
}

// Every listed pattern: observed and expected frequency and the posterior
// classification of its cases.
json patterns_json(const RunState& rs, const FitDetails* d) {
  json list = json::array();
  for (int N = 1; N <= rs.NPAT; ++N) {
    const PatternPosterior p = pattern_posterior(rs, N);
    json levels = nullptr;
    if (rs.IVARY != 1) {
      levels = json::array();
      for (int I = 1; I <= rs.NITEMS; ++I) levels.push_back(rs.IPAT(N, I));
    }
    list.push_back({
        {"cell", N},
        {"levels", levels},
        {"positive_ratings", rs.IVARY == 1 ? json(N - 1) : json(nullptr)},
        {"observed", number(rs.OBSF(N))},
        {"expected", number(rs.EXPF(N))},
        {"p_distribution_2", number(p.P2)},
        {"most_likely", p.likely == 0 ? json(nullptr) : json(p.likely)},
        {"expected_trait", number(p.trait)},
        {"standardized_residual",
         d != nullptr ? number(d->residuals[static_cast<std::size_t>(N - 1)]) : json(nullptr)},
    });
  }
  return list;
}

// --- Rating accuracy, by the report's own routines ------------------------

// The five indices of one rule, after the rule's own label.
json indices_json(const char* label, json value, const AccuracyIndices& a) {
  return {{label, std::move(value)},
          {"se", number(a.Se)},
          {"sp", number(a.Sp)},
          {"pv_plus", number(a.PvPlus)},
          {"pv_minus", number(a.PvMinus)},
          {"pc", number(a.PC)}};
}

json cut_json(const RunState& rs, int c) {
  json positive = json::array(), negative = json::array(), items = json::array();
  for (int j = c; j <= rs.MC; ++j) positive.push_back(j);
  for (int j = 1; j <= c - 1; ++j) negative.push_back(j);
  for (int i = 1; i <= rs.NTHR; ++i) {
    items.push_back(
        indices_json("item", rs.NTHR > 1 ? json(i) : json(nullptr), item_indices(rs, i, c)));
  }
  const json mean =
      rs.NTHR != 1 ? indices_json("items", rs.NITEMS, mean_indices(rs, c)) : json(nullptr);
  return {{"positive_levels", positive},
          {"negative_levels", negative},
          {"items", items},
          {"mean", mean}};
}

// Rules "at least r of the N ratings positive" of a varying panel.
json decision_rules_json(const RunState& rs) {
  json rows = json::array();
  const std::vector<AccuracyIndices> rules = decision_rule_indices(rs);
  for (std::size_t r = 0; r < rules.size(); ++r) {
    rows.push_back(indices_json("required", static_cast<int>(r), rules[r]));
  }
  return rows;
}

// Panels of s = 1..N raters that call a case positive when all s agree.
json unanimous_json(const RunState& rs) {
  json rows = json::array();
  for (int s = 1; s <= rs.NITEMS; ++s)
    rows.push_back(indices_json("panel_size", s, unanimous_indices(rs, s)));
  return rows;
}

// The tables the report writes: null when it writes none.
json accuracy_json(const RunState& rs) {
  if (rs.IACCUR == 0) return nullptr;
  json cuts = json::array();
  for (int c = 2; c <= rs.MC; ++c) cuts.push_back(cut_json(rs, c));
  const bool rules = rs.IVARY == 1 && rs.IACCUR == kDecisionRules;
  return {{"cuts", cuts},
          {"decision_rules", rules ? decision_rules_json(rs) : json(nullptr)},
          {"unanimous", rs.IVARY == 1 ? unanimous_json(rs) : json(nullptr)}};
}

// One search of a multi-start run: its number (and the screened start it
// continues), how it ended and its start vector.
json search_json(const StartOutcome& st, int nv, bool continued) {
  json vector = json::array();
  for (int P = 1; P <= nv; ++P) vector.push_back(number(st.start(P)));
  json j = {{"number", st.number}};
  if (continued) j["from"] = st.from;
  j["failed"] = st.failed;
  j["converged"] = !st.failed && st.converged;
  j["g2"] = st.failed ? json(nullptr) : number(st.g2);
  j["evaluations"] = st.evaluations;
  j["start"] = vector;
  return j;
}

// --starts: every continued search, every screened start and the distinct
// optima, grouped as MULTISTART.RPS groups them (one fitted table each).
json multistart_json(const RunSummary& s, int nv) {
  if (s.starts == nullptr) return nullptr;
  json starts = json::array();
  for (const StartOutcome& st : *s.starts) {
    starts.push_back(search_json(st, nv, true));
  }
  // Each distinct optimum of the converged searches with its solution: the
  // final estimates of a search that reached it and that search's start.
  json distinct = json::array();
  for (const Optimum& o : distinct_optima(*s.starts)) {
    const StartOutcome& st = (*s.starts)[o.example];
    json estimates = json::array(), start = json::array();
    for (int P = 1; P <= nv; ++P) {
      estimates.push_back(number(st.end(P)));
      start.push_back(number(st.start(P)));
    }
    json expected = json::array();
    for (const double e : st.expected) expected.push_back(number(e));
    distinct.push_back({{"g2", number(o.g2)},
                        {"starts", o.searches},
                        {"search", st.number},
                        {"estimates", estimates},
                        {"start", start},
                        {"expected", expected}});
  }
  json screened = json::array();
  if (s.screened != nullptr) {
    for (const StartOutcome& st : *s.screened) screened.push_back(search_json(st, nv, false));
  }
  const StartCounts counts = count_starts(*s.starts);
  return {{"seed", s.asked.search.seed},
          {"screen_budget", s.screen_budget},
          {"converged", counts.converged},
          {"stopped", counts.stopped},
          {"failed", counts.failed},
          {"best", (*s.starts)[s.best].number},
          {"previous_start", s.previous_start > 0 ? json(s.previous_start) : json(nullptr)},
          {"starts", starts},
          {"optima", distinct},
          {"screened", screened}};
}

// Makes every string in `j` valid UTF-8, as JSON requires: the title, the
// folder and the file names are the user's bytes, in whatever encoding the
// user's editor or file system has, and a title of 72 bytes may be cut
// inside a character. The keys are the program's own ASCII names.
void make_strings_valid(json& j) {
  if (j.is_string()) {
    j = valid_utf8(j.get_ref<const std::string&>());
  } else if (j.is_structured()) {
    for (json& v : j) make_strings_valid(v);
  }
}

// --- The bootstrap --------------------------------------------------------
// Its object is a plain nlohmann::json, which keeps its keys in alphabetical
// order, as the files of earlier versions have them.

// A double as JSON: null when it is not finite.
nlohmann::json plain_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

nlohmann::json statistic_json(const BootstrapStatistic& s) {
  nlohmann::json j;
  j["name"] = s.name;
  if (s.position > 0) j["position"] = s.position;
  j["estimate"] = plain_number(s.estimate);
  j["mean"] = plain_number(s.mean);
  j["se"] = plain_number(s.se);
  j["lower"] = plain_number(s.lower);
  j["upper"] = plain_number(s.upper);
  j["bc_lower"] = plain_number(s.bc_lower);
  j["bc_upper"] = plain_number(s.bc_upper);
  j["scale"] = interval_scale_name(s.scale);
  j["transformed_lower"] = plain_number(s.tn_lower);
  j["transformed_upper"] = plain_number(s.tn_upper);
  if (s.position == 0) {
    j["studentized_lower"] = plain_number(s.st_lower);
    j["studentized_upper"] = plain_number(s.st_upper);
    j["studentized_left_out"] = s.st_left_out;
  }
  if (s.position > 0) j["on_bound"] = s.bounded ? nlohmann::json(s.on_bound) : nlohmann::json();
  return j;
}

// The bootstrap's figures, as bootstrap_json gives them (converted to keep
// the order of their keys as written); null without --bootstrap.
json bootstrap_section(const BootstrapResult* b) {
  if (b == nullptr) return nullptr;
  return json(bootstrap_json(*b));
}

// The conditions under which the standard errors from the information
// understate the uncertainty, with their numbers in words (empty when none
// holds).
json understated_json(const TrustVerdict* trust) {
  json out = json::array();
  if (trust == nullptr) return out;
  for (const TrustReason& r : trust->reasons)
    out.push_back({{"condition", trust_condition_name(r.condition)}, {"text", r.text}});
  return out;
}

// The covariance matrix of the estimated parameters, the inverse of the
// observed information, with the parameters' names in the order of its rows
// (null when the matrix is not defined: `problem` says why).
json covariance_json(const InformationResult& info) {
  if (!info.defined) return nullptr;
  const std::size_t n = info.positions.size();
  json matrix = json::array();
  for (std::size_t p = 0; p < n; ++p) {
    json row = json::array();
    for (std::size_t q = 0; q < n; ++q) row.push_back(number(info.covariance[p * n + q]));
    matrix.push_back(row);
  }
  return {{"names", info.names}, {"positions", info.positions}, {"matrix", matrix}};
}

// The IRT metric of every item (or the panel's shared rating function):
// discrimination, loading and difficulties with the trait standardized over
// both classes, each with its delta-method standard error.
json irt_json(const RunState& rs, const FitDetails& d, const std::vector<std::string>& raters) {
  const LatentMoments m = latent_moments(rs);
  const bool logistic = logistic_metric(rs);
  const auto value = [](const DerivedError& e) {
    return json{
        {"name", e.name}, {"estimate", number(e.estimate)}, {"standard_error", number(e.se)}};
  };
  json items = json::array();
  for (const IrtItem& it : irt_items(rs, d.information)) {
    json beta = json::array();
    for (std::size_t k = 0; k < it.beta.size(); ++k) {
      json b = value(it.beta[k]);
      b["level"] = static_cast<int>(k) + 2;
      beta.push_back(b);
    }
    const auto i = static_cast<std::size_t>(it.item - 1);
    json item = {{"item", it.item},
                 {"discrimination", value(it.alpha)},
                 {"discrimination_logistic", logistic ? value(it.alpha_logistic) : json(nullptr)},
                 {"loading", value(it.lambda)},
                 {"difficulties", beta}};
    // The rater's name of RATERS.json, as the other sections give it.
    if (rs.IVARY != 1 && i < raters.size()) item["rater"] = raters[i];
    items.push_back(item);
  }
  return {{"ogive", logistic ? "logistic" : "normal"},
          {"logistic_factor", logistic ? json(kLogisticScale) : json(nullptr)},
          {"trait_mean", number(m.M)},
          {"trait_variance", number(m.V)},
          {"items", items}};
}

// What the information matrix, the classification and the residuals add
// (null without the details).
json details_json(const FitDetails* d, const TrustVerdict* trust) {
  if (d == nullptr) return nullptr;
  const InformationResult& info = d->information;
  json derived = json::array();
  for (const DerivedError& e : info.derived) {
    derived.push_back(
        {{"name", e.name}, {"estimate", number(e.estimate)}, {"standard_error", number(e.se)}});
  }
  const ClassificationQuality& q = d->classification;
  json table = json::array();
  for (int k = 0; k < 2; ++k) table.push_back({number(q.table[k][0]), number(q.table[k][1])});
  json j = {
      {"information",
       {{"defined", info.defined},
        {"problem", info.defined ? json(nullptr) : json(info.problem)},
        {"step_change", info.defined ? number(info.step_change) : json(nullptr)},
        {"derived", derived},
        {"covariance", covariance_json(info)},
        {"understated", understated_json(trust)}}},
      {"classification",
       {{"entropy_r2", number(q.entropy_r2)},
        {"table", table},
        {"mean_posterior", {number(q.mean_posterior[0]), number(q.mean_posterior[1])}}}},
  };
  json one = nullptr;
  if (d->one_class) {
    const OneClassResult& o = *d->one_class;
    const bool test = o.fitted && o.nested;
    one = {{"fitted", o.fitted},
           {"problem", o.fitted ? json(nullptr) : json(o.problem)},
           {"converged", o.converged},
           {"nested", o.fitted ? json(o.nested) : json(nullptr)},
           {"not_nested", o.fitted && !o.nested ? json(o.not_nested) : json(nullptr)},
           {"g2_one_class", o.fitted ? number(o.g2_one) : json(nullptr)},
           {"g2_two_classes", number(o.g2_two)},
           {"g2_main_fit", number(o.g2_main)},
           {"g2_from_one_class", test ? number(o.g2_from_one) : json(nullptr)},
           {"main_not_best", o.main_not_best},
           {"lr", test ? number(o.lr) : json(nullptr)},
           {"parameters_one_class", o.parameters_one},
           {"replicates", o.replicates},
           {"replicates_used", o.used},
           {"p_bootstrap", o.replicates > 0 ? number(o.p_bootstrap) : json(nullptr)},
           {"grid_check", o.fitted ? grid_check_json(&o.grid_check) : json(nullptr)}};
  }
  j["one_class"] = one;
  return j;
}

// Every pair of raters with its two-way tables, the worst fitting first.
json rater_pairs_json(const FitDetails* d, int mc) {
  json list = json::array();
  if (d == nullptr) return list;
  const auto n = static_cast<std::size_t>(mc);
  for (const PairResidual& p : d->pairs) {
    json observed = json::array(), expected = json::array();
    for (std::size_t a = 0; a < n; ++a) {
      json o = json::array(), e = json::array();
      for (std::size_t b = 0; b < n; ++b) {
        o.push_back(number(p.observed[a * n + b]));
        e.push_back(number(p.expected[a * n + b]));
      }
      observed.push_back(o);
      expected.push_back(e);
    }
    list.push_back({{"raters", {p.i, p.j}},
                    {"observed", observed},
                    {"expected", expected},
                    {"pearson", number(p.pearson)}});
  }
  return list;
}

// `entry` with `field` = `value` placed right after its member `after`, so
// that a rater's name stands beside the rater's number.
json with_member_after(const json& entry, const char* after, const char* field, json value) {
  json out = json::object();
  for (const auto& [key, v] : entry.items()) {
    out[key] = v;
    if (key == after) out[field] = value;
  }
  return out;
}

// With the raters' names of RATERS.json, every entry that concerns one
// rater gets the rater's name, exactly as the file has it, beside the
// rater's number: "rater" after "item" in the slopes, the thresholds, the
// model curves and the accuracy per item, after "meaning" in a parameter of
// one rater, and "rater_names" after "raters" in a pair. Without names (or
// for a varying panel, whose raters are not told apart) nothing is added.
void name_raters(json& out, const RunSummary& s) {
  const RunState& rs = *s.fitted;
  const std::vector<std::string>& names = s.rater_names;
  if (names.empty() || rs.IVARY == 1) return;
  const auto name = [&names](const json& item) {
    return item.is_number_integer() && item.get<int>() >= 1 &&
                   static_cast<std::size_t>(item.get<int>()) <= names.size()
               ? json(names[item.get<std::size_t>() - 1])
               : json(nullptr);
  };
  // Each entry of `list` whose "item" is a rater's number.
  const auto by_item = [&name](json& list) {
    if (!list.is_array()) return;
    for (json& e : list) {
      if (e.contains("item") && !e["item"].is_null()) {
        e = with_member_after(e, "item", "rater", name(e["item"]));
      }
    }
  };
  for (json& p : out["parameters"]) {
    const int rater = parameter_rater(rs, p["number"].get<int>());
    if (rater > 0) p = with_member_after(p, "meaning", "rater", name(json(rater)));
  }
  by_item(out["slopes"]);
  by_item(out["thresholds"]);
  by_item(out["model_curves"]["items"]);
  // The one-class model, with the same parameters and raters.
  if (out.contains("one_class") && out["one_class"].is_object()) {
    json& one = out["one_class"];
    for (json& p : one["parameters"]) {
      const int rater = parameter_rater(rs, p["number"].get<int>());
      if (rater > 0) p = with_member_after(p, "meaning", "rater", name(json(rater)));
    }
    by_item(one["slopes"]);
    by_item(one["thresholds"]);
    by_item(one["model_curves"]["items"]);
  }
  if (out["accuracy"].is_object()) {
    for (json& cut : out["accuracy"]["cuts"]) by_item(cut["items"]);
  }
  for (json& pair : out["rater_pairs"]) {
    const json both = {name(pair["raters"][0]), name(pair["raters"][1])};
    pair = with_member_after(pair, "raters", "rater_names", both);
  }
}

// The latent class model beside this one (null without
// --compare-latent-class).
json latent_class_json(const RunSummary& summary) {
  const FitDetails* d = summary.details;
  if (d == nullptr || !d->latent_class) return nullptr;
  const LatentClassResult& r = *d->latent_class;
  const RunState& rs = *summary.fitted;
  const auto probability = [](const ClassProbability& p) {
    return json{{"estimate", number(p.estimate)},
                {"boundary", p.boundary},
                {"standard_error", p.boundary ? json(nullptr) : number(p.se)}};
  };
  const FitStatistics f = fit_statistics(rs);
  json trait = {{"log_likelihood", number(r.trait.log_likelihood)},
                {"parameters", r.trait.parameters},
                {"parameters_counted", "the report's: the free positions of the parameter vector"},
                {"g2", number(r.trait_g2)},
                {"x2", number(f.X2)},
                {"df", r.trait_df},
                {"aic", number(r.trait.aic)},
                {"bic", number(r.trait.bic)},
                {"adjusted_bic", number(r.trait.adjusted_bic)}};
  json j = {{"fitted", r.fitted},
            {"problem", r.fitted ? json(nullptr) : json(r.problem)},
            {"model", rs.IVARY == 1 ? "one probability of a positive rating per class"
                                    : "level probabilities free per rater and class"},
            {"starts", r.starts},
            {"seed", r.seed},
            {"parameters", r.parameters},
            {"parameters_counted", rs.IVARY == 1
                                       ? "its own: 1 class size and 1 probability per class"
                                       : "its own: 1 class size and 2 R (MC - 1) probabilities"},
            {"df", r.df},
            {"latent_trait", trait}};
  if (!r.fitted) {
    for (const char* key :
         {"reached", "converged", "iterations", "log_likelihood", "g2", "x2", "aic", "bic",
          "adjusted_bic", "standard_errors", "standard_errors_problem", "class_sizes", "raters"}) {
      j[key] = nullptr;
    }
    return j;
  }
  j["reached"] = r.reached;
  j["converged"] = r.converged;
  j["iterations"] = r.iterations;
  j["log_likelihood"] = number(r.log_likelihood);
  j["g2"] = number(r.g2);
  j["x2"] = number(r.x2);
  j["aic"] = number(r.aic);
  j["bic"] = number(r.bic);
  j["adjusted_bic"] = number(r.adjusted_bic);
  j["standard_errors"] =
      r.se_defined ? json("observed information of the free parameters") : json(nullptr);
  j["standard_errors_problem"] = r.se_defined ? json(nullptr) : json(r.se_problem);
  j["class_sizes"] = {probability(r.class_size[0]), probability(r.class_size[1])};
  json raters = json::array();
  for (int i = 1; i <= r.raters; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    json levels[2] = {json::array(), json::array()};
    for (int c = 1; c <= 2; ++c) {
      for (int l = 1; l <= r.levels; ++l) {
        levels[c - 1].push_back(probability(class_probability(r, c, i, l)));
      }
    }
    json rater = {
        {"rater", rs.IVARY == 1 ? json(nullptr) : json(i)},
        {"name", rs.IVARY != 1 && k < summary.rater_names.size() ? json(summary.rater_names[k])
                                                                 : json(nullptr)},
        {"class_1", levels[0]},
        {"class_2", levels[1]}};
    rater["sensitivity"] =
        r.levels == 2 ? probability(class_probability(r, 2, i, 2)) : json(nullptr);
    rater["specificity"] =
        r.levels == 2 ? probability(class_probability(r, 1, i, 1)) : json(nullptr);
    raters.push_back(rater);
  }
  j["raters"] = raters;
  return j;
}

}  // namespace

// With --compare-one-class: the one-class model reported as the two-class
// fit is, by the same routines from its own fitted state: its fit
// statistics (NPAR counting the held latent parameters out), its
// parameters with their information standard errors, its estimates and its
// curves over the latent grid. Null without the option or when the model
// was not fitted.
json one_class_json(const RunSummary& summary) {
  const FitDetails* d = summary.details;
  if (d == nullptr || !d->one_class || !d->one_class->state) return nullptr;
  const OneClassResult& o = *d->one_class;
  const RunState& one = *o.state;
  json j;
  j["converged"] = o.converged;
  j["fit"] = fit_json(one, o.details.get(), &o.grid_check);
  j["parameters"] = parameters_json(one, o.details.get());
  json estimates = estimates_json(one);
  for (const char* key : {"latent", "slopes", "thresholds"}) j[key] = std::move(estimates[key]);
  j["information"] = {
      {"defined", o.details->information.defined},
      {"problem",
       o.details->information.defined ? json(nullptr) : json(o.details->information.problem)},
      {"step_change", o.details->information.defined ? number(o.details->information.step_change)
                                                     : json(nullptr)}};
  j["model_curves"] = curves_json(one);
  return j;
}

json results_document(const RunSummary& summary) {
  const RunState& rs = *summary.fitted;
  json out;
  out["format_version"] = kFormatVersion;
  out["program"] = {{"name", "rpse"}, {"version", kVersion}};
  out["design"] = design_json(rs);
  out["raters"] = raters_json(summary);
  out["options"] = options_json(summary.asked);
  out["search"] = {
      {"evaluations", rs.NITER}, {"converged", summary.flag == 1}, {"exit_status", summary.status}};
  const FitDetails* d = summary.details;
  out["fit"] = fit_json(rs, d, summary.grid_check);
  out["parameters"] = parameters_json(rs, d);
  json estimates = estimates_json(rs);
  for (const char* key : {"latent", "slopes", "thresholds"}) out[key] = std::move(estimates[key]);
  out["patterns"] = patterns_json(rs, d);
  out["rater_pairs"] = rater_pairs_json(d, rs.MC);
  out["details"] = details_json(d, summary.trust);
  if (d != nullptr) out["details"]["irt"] = irt_json(rs, *d, summary.rater_names);
  out["accuracy"] = accuracy_json(rs);
  out["model_curves"] = curves_json(rs);
  out["multistart"] = multistart_json(summary, rs.NV);
  out["bootstrap"] = bootstrap_section(summary.bootstrap);
  out["latent_class"] = latent_class_json(summary);
  out["one_class"] = one_class_json(summary);
  out["warnings"] = run_warnings(summary);
  name_raters(out, summary);
  make_strings_valid(out);
  return out;
}

void write_json(const RunSummary& summary) {
  const json out = results_document(summary);
  // Lines end with CR LF like every file of the program; JSON escapes any
  // line end inside a string, so only the layout's own line ends change.
  std::string text = out.dump(2);
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  crlf += "\r\n";
  // Replaced whole or not at all: a failed write leaves the old file.
  replace_file(summary.asked.json, crlf, summary.asked.json);
}

nlohmann::json bootstrap_json(const BootstrapResult& r) {
  nlohmann::json j;
  j["replicates"] = r.replicates;
  j["seed"] = r.seed;
  j["starts"] = r.starts;
  j["cases"] = r.cases;
  j["cells"] = r.cells;
  j["converged"] = r.converged;
  j["not_converged"] = r.not_converged;
  j["failed"] = r.failed;
  j["exchanged"] = r.swapped;
  j["evaluations_mean"] = plain_number(r.evaluations);
  j["information_undefined"] = r.information_undefined;
  nlohmann::json fit;
  fit["g2"] = plain_number(r.g2);
  fit["df"] = r.df;
  fit["p_asymptotic"] = plain_number(r.p_asymptotic);
  fit["p_bootstrap"] = plain_number(r.p_bootstrap);
  fit["at_least_observed"] = r.g2_at_least;
  fit["g2_mean"] = plain_number(r.g2_statistic.mean);
  fit["g2_sd"] = plain_number(r.g2_statistic.se);
  fit["g2_lower"] = plain_number(r.g2_statistic.lower);
  fit["g2_upper"] = plain_number(r.g2_statistic.upper);
  j["fit_test"] = fit;
  j["parameters"] = nlohmann::json::array();
  for (const auto& s : r.parameters) j["parameters"].push_back(statistic_json(s));
  j["derived"] = nlohmann::json::array();
  for (const auto& s : r.derived) j["derived"].push_back(statistic_json(s));
  return j;
}

}  // namespace rps
