// Any matrix and any column replacements must give either an error or a factor that solves. A
// refused replacement must change nothing.

#include <cmath>
#include <cstring>
#include <vector>

#include "base/check.h"
#include "fuzzed_values.h"
#include "orvex/lu/lu_factor.h"

namespace {

using orvex::Index;
using orvex::LuColumn;
using orvex::LuFactor;

constexpr Index kLargestOrder = 40;
constexpr int kMostReplacements = 20;
/// A larger solution marks a singular basis that rounding errors let pass.
constexpr double kLargestSolution = 1e9;

/// Wild entries may lie outside the matrix and need not be finite.
LuColumn fuzzed_column(FuzzedDataProvider& input, Index m, Index diagonal, bool wild) {
  LuColumn column(input.ConsumeIntegralInRange(0, m));
  for (auto& [row, value] : column) {
    // A wild row may be −1 or m, one step outside at either end. Rows are drawn independently, so
    // a column may name the same row twice.
    row = wild ? input.ConsumeIntegralInRange(-1, m) : input.ConsumeIntegralInRange(0, m - 1);
    value = wild ? wild_number(input) : tame_number(input);
  }
  // The unit entry keeps many matrices from being singular. Once the input has run out,
  // ConsumeBool gives false and the column is just this entry.
  if (!input.ConsumeBool()) column.push_back({diagonal, 1.0});
  return column;
}

orvex::LuParams wild_params(FuzzedDataProvider& input) {
  orvex::LuParams params;
  if (input.ConsumeBool()) params.static_pivot = wild_number(input);
  if (input.ConsumeBool()) params.pivot_threshold = wild_number(input);
  if (input.ConsumeBool()) params.zero_pivot_tol = wild_number(input);
  if (input.ConsumeBool()) params.growth_limit = wild_number(input);
  // Always drawn, and possibly 0, so the limit on updates is reached within the replacements
  // tried.
  params.max_updates = input.ConsumeIntegralInRange(0, kMostReplacements);
  return params;
}

/// B⁻¹·1 and B⁻ᵀ·1, or 1 where a solve fails.
struct Solutions {
  explicit Solutions(LuFactor& factor) : x(factor.m(), 1.0), y(factor.m(), 1.0) {
    // Both solves work in place on vectors of ones and must agree on whether the factor can be
    // used.
    const bool solved = factor.ftran(x).has_value();
    base::check(factor.btran(y).has_value() == solved, "only one of the two solves works");
  }

  // Compares bytes instead of numbers, so equal NaNs match while 0 and −0 differ.
  [[nodiscard]] bool has_the_bits_of(const Solutions& other) const {
    const std::size_t bytes = sizeof(double) * x.size();
    return std::memcmp(x.data(), other.x.data(), bytes) == 0 &&
           std::memcmp(y.data(), other.y.data(), bytes) == 0;
  }

  std::vector<double> x, y;
};

// Computes 1 − B·x and 1 − Bᵀ·y in one pass over the columns, where repeated rows add up. Rows
// serve as indexes unchecked, so the columns must lie within the matrix. The tolerance grows with
// the solution: a largest entry of 999 allows a residual of 0.01.
void check_residuals(const std::vector<LuColumn>& columns, const Solutions& solutions) {
  constexpr double kTolerance = 1e-5;  // The updates may let U grow by a factor of 1e8.
  std::vector<double> residual(columns.size(), 1.0);
  std::vector<double> transposed_residual(columns.size(), 1.0);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    for (const auto& [row, value] : columns[j]) {
      residual[row] -= value * solutions.x[j];
      transposed_residual[j] -= value * solutions.y[row];
    }
  }
  base::check(base::norm_inf(residual) <= kTolerance * (1 + base::norm_inf(solutions.x)),
              "ftran does not solve");
  base::check(base::norm_inf(transposed_residual) <= kTolerance * (1 + base::norm_inf(solutions.y)),
              "btran does not solve");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool wild = input.ConsumeBool();
  const orvex::LuParams params = wild ? wild_params(input) : orvex::LuParams{};
  const Index m = input.ConsumeIntegralInRange(1, kLargestOrder);
  std::vector<LuColumn> columns;
  for (Index j = 0; j < m; ++j) columns.push_back(fuzzed_column(input, m, j, wild));

  // A wild matrix may be refused here, and a singular one may fail to factor below. Either is a
  // valid end.
  const auto matrix = orvex::LuMatrix::from_columns(m, columns);
  if (!matrix) return 0;
  auto factor = orvex::lu_factor(*matrix, orvex::lu_analyze(*matrix).value(), params);
  if (!factor) return 0;

  bool accurate = !wild;
  for (int replacement = 0; replacement < kMostReplacements; ++replacement) {
    const Solutions before(*factor);
    // Once false, this stays false, because later updates build on the same doubtful factor. A NaN
    // in the sum also makes the comparison false.
    accurate = accurate && base::norm_inf(before.x) + base::norm_inf(before.y) < kLargestSolution;
    if (accurate) check_residuals(columns, before);
    // Stopping only after the check means that the last replacement made before the input ran out
    // is still tested.
    if (input.remaining_bytes() == 0) break;

    // The slot may be m, one past the last column. Such a replacement must be refused, and if it
    // were accepted, at() would throw.
    const Index slot = input.ConsumeIntegralInRange(0, m);
    const LuColumn entering = fuzzed_column(input, m, slot, wild);
    if (factor->forrest_tomlin_update(slot, entering)) {
      // The plain columns follow each accepted replacement, so the next round measures the updated
      // factor against the matrix it should now represent.
      columns.at(slot) = entering;
    } else {
      base::check(Solutions(*factor).has_the_bits_of(before), "a refusal changed the factor");
    }
  }
  return 0;
}
