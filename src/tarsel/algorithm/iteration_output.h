#pragma once

#include <string>
#include <string_view>

#include "tarsel/algorithm/iteration_summary.h"

namespace tarsel {

/// Words the rows of the iteration table.
class IterationOutput {
 public:
  virtual ~IterationOutput() = default;

  /// The row of the current iterate, without a line end.
  [[nodiscard]] virtual std::string write_output(const VozizData& data,
                                                 const VozizCalculatedQuantities& cq) const = 0;
};

/// The rows of a run on the user's own problem.
class OrigIterationOutput final : public IterationOutput {
 public:
  struct Settings {
    bool print_info_string = false;  ///< Appends the iteration's notes to its row.

    // Accepted as options, but without effect.
    int print_frequency_iter = 1;
    double print_frequency_time = 0.0;
    bool internal_inf_pr = false;
  };

  explicit OrigIterationOutput(const Settings& settings) : settings_(settings) {}

  [[nodiscard]] std::string write_output(const VozizData& data,
                                         const VozizCalculatedQuantities& cq) const override;

 private:
  Settings settings_;
};

/// `digits` digits after the point and a signed exponent of at least two digits: 1.20e-05.
[[nodiscard]] std::string format_sci(double value, int digits);

/// The columns of a row, with `phase_mark` right after the iteration number.
[[nodiscard]] std::string format_iteration_row(const IterationSummary& summary,
                                               char phase_mark = ' ');

/// Writes the row of the current iterate to standard output, every tenth one under a header.
void print_iteration_row(std::string_view row, const VozizData& data, bool coloured);

}  // namespace tarsel
