// Any sequence of C calls must give the documented statuses and leave the handle usable.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/check.h"
#include "fuzzed_values.h"
#include "orvex.h"
#include "support/scoped_environment.h"

namespace {

using tarsel::testing::ScopedEnvironment;

constexpr int kLargestOrder = 200;  // Past the order up to which a matrix may be treated as dense.
constexpr int kMostCalls = 12;

struct Structure {
  int32_t n = 0;
  int32_t nnz = 0;
  std::vector<int32_t> col_ptr = {0};
  std::vector<int32_t> row_idx;
};

/// A valid lower triangle, whose columns are runs of evenly spaced rows.
Structure valid_structure(FuzzedDataProvider& input) {
  Structure structure{.n = input.ConsumeIntegralInRange(0, kLargestOrder)};
  for (int32_t column = 0; column < structure.n; ++column) {
    int32_t row = column;
    for (int runs = input.ConsumeIntegralInRange(0, 3); runs > 0; --runs) {
      row += input.ConsumeIntegralInRange(0, structure.n / 2);
      const int step = input.ConsumeIntegralInRange(1, 4);
      const int end = std::min(structure.n, row + input.ConsumeIntegralInRange(1, structure.n));
      // Leaves row one step past the last entry, so the next run continues further down and no row
      // repeats. With n = 10, column 2, a gap of 1, step 2 and length 5, the run starts at 3, ends
      // before 8 and adds 3, 5 and 7. A start beyond the last row adds nothing.
      for (; row < end; row += step) structure.row_idx.push_back(row);
    }
    structure.nnz = static_cast<int32_t>(structure.row_idx.size());
    structure.col_ptr.push_back(structure.nnz);
  }
  structure.row_idx.push_back(0);  // Keeps the pointer from being NULL.
  return structure;
}

/// A handle beside what it ought to hold.
class Caller {
 public:
  explicit Caller(FuzzedDataProvider& input) : input_(input) {}

  void set_structure() {
    Structure next = valid_structure(input_);
    const bool damaged = input_.ConsumeIntegralInRange(0, 7) == 7;
    if (damaged) {
      std::vector<int32_t>& array = input_.ConsumeBool() ? next.col_ptr : next.row_idx;
      // Neither array is empty, since col_ptr starts with a 0 and row_idx has the extra entry, so
      // size() − 1 cannot wrap.
      const auto place = input_.ConsumeIntegralInRange<std::size_t>(0, array.size() - 1);
      // The random shift makes small numbers as likely as huge ones. A shift by 31 leaves only 0
      // or −1.
      array[place] = input_.ConsumeIntegral<int32_t>() >> input_.ConsumeIntegralInRange(0, 31);
    }
    const int32_t status = orvex_set_structure(handle_.get(), next.n, next.nnz, next.col_ptr.data(),
                                               next.row_idx.data());
    // The check goes one way only: damage can leave a structure valid, for instance when it hits
    // the extra entry past nnz, so a damaged one may be accepted.
    base::check(status == ORVEX_SUCCESS || damaged, "a valid structure was refused");
    // After a refusal the handle is still held to its former structure and factor, so neither
    // member changes.
    if (status != ORVEX_SUCCESS) return;
    structure_ = std::move(next);
    factored_ = false;
  }

  /// Fills the matrix by repeating a short list of values.
  void write_values() {
    double* values = orvex_values_ptr(handle_.get());
    if (values == nullptr) return;
    const auto number = input_.ConsumeBool() ? wild_number : tame_number;
    std::vector<double> cycle(input_.ConsumeIntegralInRange(1, 61));
    for (double& value : cycle) value = number(input_);
    // Repeating at most 61 values fills a large matrix from few input bytes. factored_ stays as it
    // is: a factor made earlier must go on solving after the values change.
    for (int32_t k = 0; k < structure_.nnz; ++k) values[k] = cycle[k % cycle.size()];
  }

  void factor() {
    // The count −1 can never be met, so a factorization that expects it must not report success.
    const int32_t expected = input_.ConsumeIntegralInRange(-1, structure_.n);
    const int32_t status = orvex_factor(handle_.get(), 1, expected);
    const int32_t negative = orvex_num_neg(handle_.get());
    // A singular matrix still counts as factored, so solve will insist that it can be solved with.
    factored_ = status != ORVEX_ERROR;
    if (status == ORVEX_ERROR || status == ORVEX_SINGULAR) {
      base::check(negative == -1, "a count without a factor");
    } else {
      base::check(negative >= 0 && negative <= structure_.n, "an impossible count");
      switch (status) {
        case ORVEX_SUCCESS:
          base::check(negative == expected, "a wrong count reported as right");
          break;
        case ORVEX_WRONG_INERTIA:
          base::check(negative != expected, "a right count reported as wrong");
          break;
        case ORVEX_UNSTABLE:  // A doubtful count, which may still be the expected one.
          break;
        default:
          base::fail("an undocumented status");
      }
    }
    const double* values = orvex_values_ptr(handle_.get());
    if (values != nullptr) {
      const bool finite = base::all_finite({values, values + structure_.nnz});
      // This works in both directions: finite values must never give an error, and a value that is
      // not finite must always give one.
      base::check(factored_ == finite, "an error must mean a value that is not finite");
    }
    // A negative extreme means that there are no pivots. Both extremes must agree on that, and a
    // factor may lack pivots only at order 0.
    const bool has_pivots = orvex_min_pivot(handle_.get()) >= 0;
    base::check(has_pivots == (orvex_max_pivot(handle_.get()) >= 0), "only one extreme pivot");
    base::check(has_pivots || !factored_ || structure_.n == 0, "a factor without pivots");
  }

  void solve() {
    const int32_t nrhs = input_.ConsumeIntegralInRange(1, 20);
    // The extra element gives rhs[0] a place, and data() something to point at, when the order is
    // 0.
    std::vector<double> rhs(nrhs * structure_.n + 1, 1.0);
    rhs[0] = wild_number(input_);
    std::vector<double> x = rhs;
    const bool solved = orvex_solve(handle_.get(), nrhs, x.data()) == ORVEX_SUCCESS;
    // A factor has to solve even when the right-hand side holds an infinity or a NaN. Success
    // without a factor is not ruled out here.
    base::check(solved || !factored_, "a factor that does not solve");
    // Comparing bytes also works for NaN, which is not equal to itself.
    base::check(solved || std::memcmp(x.data(), rhs.data(), sizeof(double) * x.size()) == 0,
                "a failed solve wrote to its right-hand side");
  }

 private:
  FuzzedDataProvider& input_;
  std::unique_ptr<orvex_handle, decltype(&orvex_free)> handle_{orvex_new(), orvex_free};
  Structure structure_;
  bool factored_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const ScopedEnvironment scaling("ORVEX_SCALING",
                                  input.PickValueInArray({"auto", "mc64", "infnorm", "identity"}));
  const ScopedEnvironment tolerance("ORVEX_PIVTOL",
                                    input.PickValueInArray({"", "0", "0.01", "0.5", "1e300"}));
  const ScopedEnvironment floor("ORVEX_STATIC_PIVOT", input.PickValueInArray({"", "1e-8", "10"}));
  const ScopedEnvironment refine("ORVEX_REFINE", input.PickValueInArray({"on", "off"}));

  // Declared after the environment settings, so the handle is made while they are in force and is
  // freed before they end.
  Caller caller(input);
  for (int call = 0; call < kMostCalls && input.remaining_bytes() > 0; ++call) {
    const auto step = input.PickValueInArray(
        {&Caller::set_structure, &Caller::write_values, &Caller::factor, &Caller::solve});
    (caller.*step)();
  }
  // These two calls run for every input, even an empty one, so any sequence ends by showing that
  // the handle still works.
  caller.factor();
  caller.solve();
  return 0;
}
