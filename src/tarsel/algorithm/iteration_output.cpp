/*
 * Lays out the iteration table that is printed during a run. A summary of the current iterate is
 * formatted into fixed-width columns, and a separate printing step adds the header and the colour,
 * so the row text itself stays plain. The widths in the format string have to match the titles in
 * kHeader.
 */
#include "tarsel/algorithm/iteration_output.h"

#include <cmath>

#include "base/format.h"
#include "base/number_text.h"
#include "tarsel/observability/colour.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

constexpr std::string_view kHeader =
    "iter      objective   inf_pr   inf_du lg(mu)    ||d|| lg(rg) alpha_du alpha_pr  ls\n";
constexpr int kRowsPerHeader = 10;
constexpr int kObjectiveDigits = 7;
constexpr int kColumnDigits = 2;

std::string column(double value) { return format_sci(value, kColumnDigits); }

std::string logarithm(double value) { return base::decimal_text(std::log10(value), 1); }

}  // namespace

std::string OrigIterationOutput::write_output(const VozizData& data,
                                              const VozizCalculatedQuantities& cq) const {
  std::string row = format_iteration_row(summarize_iteration(data, cq));
  if (settings_.print_info_string && !data.info_string.empty()) row += ' ' + data.info_string;
  return row;
}

std::string format_sci(double value, int digits) {
  // NaN and infinity have no exponent form, so they take the plain number text.
  if (!std::isfinite(value)) return base::decimal_text(value);
  return base::format("{:.{}e}", value, digits);
}

std::string format_iteration_row(const IterationSummary& summary, char phase_mark) {
  const double shift = summary.regularization;
  // A shift of 0 shows as "-", for its logarithm would be minus infinity; a shift of 1e-4 has the
  // logarithm −4. The step letter follows alpha_pr without a space.
  return base::format("{:>4}{}{:>14} {:>8} {:>8} {:>6} {:>8} {:>6} {:>8} {:>8}{}{:>3}",
                      summary.iter, phase_mark, format_sci(summary.objective, kObjectiveDigits),
                      column(summary.inf_pr), column(summary.inf_du), logarithm(summary.mu),
                      column(summary.d_norm), shift != 0.0 ? logarithm(shift) : "-",
                      column(summary.alpha_dual), column(summary.alpha_primal), summary.alpha_char,
                      summary.ls_trials);
}

void print_iteration_row(std::string_view row, const VozizData& data, bool coloured) {
  const std::string_view header = data.iter_count % kRowsPerHeader == 0 ? kHeader : "";
  if (!coloured) {
    base::print("{}{}\n", header, row);
    return;
  }
  // No step led to iteration 0, so it is styled as a full step.
  const double step_length = data.iter_count == 0 ? 1.0 : data.alpha_primal;
  base::print("{}{}\n", header, styled(row, iteration_cell_style(data.alpha_char, step_length)));
}

}  // namespace tarsel
