#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvex.h"
#include "support/scoped_environment.h"
#include "support/symmetric_matrices.h"

// The status and the count of negative eigenvalues follow the values alone: on one handle, after
// any values of its pattern, they are those of a new handle on the same values.

namespace orvex {
namespace {

using namespace orvex::testing;
using tarsel::testing::ScopedEnvironment;
using Handle = std::unique_ptr<orvex_handle, decltype(&orvex_free)>;

/// Values on one pattern with their negative count, where that is known exactly (-1 otherwise).
struct Values {
  std::string kind;
  std::vector<double> values;
  int32_t negative = -1;
};

/// A pattern and the kinds of values that it takes.
struct Family {
  CscMatrix pattern;
  std::vector<std::function<Values(Random&)>> kinds;
};

Handle handle_of(const CscMatrix& pattern) {
  Handle handle(orvex_new(), orvex_free);
  EXPECT_EQ(orvex_set_structure(handle.get(), pattern.n(), pattern.nnz(), pattern.col_ptr().data(),
                                pattern.row_idx().data()),
            ORVEX_SUCCESS);
  return handle;
}

struct Outcome {
  int32_t status;
  int32_t negative;
  bool operator==(const Outcome&) const = default;
};

Outcome factor(orvex_handle* handle, const std::vector<double>& values) {
  std::ranges::copy(values, orvex_values_ptr(handle));
  const int32_t status = orvex_factor(handle, 0, 0);
  return {status, orvex_num_neg(handle)};
}

/// The values of `entries` (row, column, value, either triangle) in the order of `pattern`.
std::vector<double> on_pattern(const CscMatrix& pattern, const MatrixBuilder& entries) {
  const CscMatrix matrix = entries.build(pattern.n());
  std::vector<double> values(static_cast<std::size_t>(pattern.nnz()), 0.0);
  for (Index j = 0; j < pattern.n(); ++j) {
    Index k = matrix.col_ptr()[j];
    for (Index p = pattern.col_ptr()[j]; p < pattern.col_ptr()[j + 1]; ++p) {
      if (k < matrix.col_ptr()[j + 1] && matrix.row_idx()[k] == pattern.row_idx()[p]) {
        values[p] = matrix.values()[k++];
      }
    }
    EXPECT_EQ(k, matrix.col_ptr()[j + 1]) << "an entry off the pattern";
  }
  return values;
}

/// [[H, Jᵀ], [J, −W]] with H diagonal, an integer J of two to four entries a row whose first two
/// rows share their columns, and W diagonal, at least 1e-8 beyond those two rows, in seven kinds
/// of values.
Family kkt_family(Random& random) {
  const Index nh = 16 + random.below(45);
  const Index m = nh / 3 + random.below(nh / 3);
  std::vector<std::vector<Index>> columns(m);
  for (Index r = 0; r < m; ++r) {
    if (r == 1) {
      columns[1] = columns[0];
      continue;
    }
    const Index count = 2 + random.below(3);
    while (std::ssize(columns[r]) < count) {
      const Index c = random.below(nh);
      if (std::ranges::find(columns[r], c) == columns[r].end()) columns[r].push_back(c);
    }
  }
  const auto build = [=](const std::vector<double>& h, const std::vector<std::vector<double>>& j,
                         double w) {
    MatrixBuilder builder;
    for (Index i = 0; i < nh; ++i) builder.add(i, i, h[i]);
    for (Index r = 0; r < m; ++r) {
      for (std::size_t e = 0; e < columns[r].size(); ++e) {
        builder.add(nh + r, columns[r][e], j[r][e]);
      }
      builder.add(nh + r, nh + r, r < 2 ? -w : -std::max(w, 1e-8));
    }
    return builder;
  };
  const std::vector<double> no_h(nh, 1.0);
  std::vector<std::vector<double>> ones(m);
  for (Index r = 0; r < m; ++r) ones[r].assign(columns[r].size(), 1.0);
  Family family{build(no_h, ones, 1.0).build(nh + m), {}};
  const CscMatrix pattern = family.pattern;

  enum class Diagonal { Calm, Tiny, Zero };
  enum class Rows { Apart, Equal, Near };
  const auto kind = [=](std::string name, Diagonal diagonal, Rows rows, double w) {
    return [=](Random& draw) {
      std::vector<double> h(nh);
      for (double& entry : h) {
        entry = draw.power_of_ten(1.0);
        const double u = draw.uniform(0.0, 1.0);
        if (diagonal == Diagonal::Tiny && u < 0.6) entry *= 1e-12;
        if (diagonal == Diagonal::Zero && u < 0.3) entry = 0.0;
      }
      std::vector<std::vector<double>> j(m);
      for (Index r = 0; r < m; ++r) {
        for (std::size_t e = 0; e < columns[r].size(); ++e) {
          const Index value = draw.below(4) - 2;
          j[r].push_back(value >= 0 ? value + 1.0 : value);
        }
      }
      if (rows != Rows::Apart) j[1] = j[0];
      if (rows == Rows::Near) j[1][0] += 1e-7;
      // H positive definite: the rows decide; a zero diagonal leaves the count open.
      int32_t negative = diagonal == Diagonal::Zero ? -1 : m;
      if (rows == Rows::Equal && w == 0.0 && negative >= 0) negative = m - 1;
      return Values{name, on_pattern(pattern, build(h, j, w)), negative};
    };
  };
  family.kinds = {kind("calm", Diagonal::Calm, Rows::Apart, 1e-8),
                  kind("tiny", Diagonal::Tiny, Rows::Apart, 1e-12),
                  kind("equal rows", Diagonal::Calm, Rows::Equal, 0.0),
                  kind("near rows", Diagonal::Calm, Rows::Near, 0.0),
                  kind("zero diagonals", Diagonal::Zero, Rows::Apart, 0.0),
                  kind("tiny and near", Diagonal::Tiny, Rows::Near, 0.0),
                  kind("zero and equal rows", Diagonal::Zero, Rows::Equal, 0.0)};
  return family;
}

/// S·L·D·Lᵀ·S with a unit lower triangular L of one entry ±1 below the diagonal of each column,
/// D block diagonal of 1×1 and 2×2 blocks whose inertia is known exactly, and S a diagonal of
/// powers of two, 1 or spanning many orders: the inertia is that of D, and every entry is exact.
/// The inverse of such an L holds only 0 and ±1, so the eigenvalues that are not zero stay far
/// above the rounding of the entries.
Family product_family(Random& random) {
  const Index n = 20 + random.below(40);
  std::vector<std::vector<std::pair<Index, double>>> below(n);  // L's entries under the diagonal
  for (Index j = 0; j < n; ++j) {
    if (j + 1 < n) {
      const Index i = j + 1 + random.below(std::min<Index>(n - j - 1, 8));
      below[j].emplace_back(i, random.below(2) == 0 ? -1.0 : 1.0);
    }
  }
  std::vector<bool> pair_start(n, false);
  for (Index k = 0; k + 1 < n; ++k) {
    if (random.below(3) == 0) {
      pair_start[k] = true;
      ++k;
    }
  }
  // L·D·Lᵀ column by column, every product stored even where it cancels.
  const auto build = [=](const std::vector<double>& d, const std::vector<double>& e,
                         const std::vector<int>& exponent) {
    std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
    for (Index j = 0; j < n; ++j) {
      l[j][j] = 1.0;
      for (const auto& [i, value] : below[j]) l[i][j] = value;
    }
    std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0));
    std::vector<std::vector<bool>> b_stored(n, std::vector<bool>(n, false));
    for (Index k = 0; k < n; ++k) {
      b[k][k] = d[k];
      b_stored[k][k] = true;
      if (pair_start[k]) {
        b[k][k + 1] = b[k + 1][k] = e[k];
        b_stored[k][k + 1] = b_stored[k + 1][k] = true;
      }
    }
    MatrixBuilder builder;
    for (Index i = 0; i < n; ++i) {
      for (Index j = 0; j <= i; ++j) {
        double sum = 0.0;
        bool stored = false;
        for (Index p = 0; p < n; ++p) {
          if (l[i][p] == 0.0) continue;
          for (Index q = std::max<Index>(p - 1, 0); q <= std::min<Index>(p + 1, n - 1); ++q) {
            if (!b_stored[p][q] || l[j][q] == 0.0) continue;
            stored = true;
            sum += l[i][p] * b[p][q] * l[j][q];
          }
        }
        if (stored) builder.add(i, j, std::ldexp(sum, exponent[i] + exponent[j]));
      }
    }
    return builder;
  };
  const std::vector<int> unscaled(n, 0);
  Family family{build(std::vector<double>(n, 1.0), std::vector<double>(n, 1.0), unscaled).build(n),
                {}};
  const CscMatrix pattern = family.pattern;

  // 2×2 blocks and their negative counts: [[a, b], [b, c]].
  struct Block {
    double a, b, c;
    int negative;
    bool singular;
  };
  static constexpr Block kBlocks[] = {{0, 1, 0, 1, false},  {1, 2, 1, 1, false},
                                      {2, 1, 2, 0, false},  {-1, 1, -1, 1, true},
                                      {1, 0, -1, 1, false}, {-2, 1, -1, 2, false}};
  const auto kind = [=](std::string name, bool zeros, bool spread) {
    return [=](Random& draw) {
      std::vector<double> d(n, 0.0);
      std::vector<double> e(n, 0.0);
      int32_t negative = 0;
      for (Index k = 0; k < n; ++k) {
        if (pair_start[k]) {
          const Block& block = kBlocks[draw.below(std::size(kBlocks) - (zeros ? 0 : 1))];
          d[k] = block.a;
          e[k] = block.b;
          d[k + 1] = block.c;
          negative += block.negative;
          ++k;
          continue;
        }
        const Index pick = draw.below(zeros ? 5 : 4);
        d[k] = pick == 4 ? 0.0 : (pick % 2 == 0 ? 1.0 : -1.0) * (pick < 2 ? 1.0 : 2.0);
        negative += d[k] < 0.0 ? 1 : 0;
      }
      std::vector<int> exponent(n, 0);
      if (spread) {
        for (int& power : exponent) power = 250 * (static_cast<int>(draw.below(5)) - 2);
      }
      return Values{name, on_pattern(pattern, build(d, e, exponent)), negative};
    };
  };
  family.kinds = {kind("LDLT", false, false), kind("LDLT with zeros", true, false),
                  kind("LDLT spanning orders", false, true),
                  kind("LDLT with zeros spanning orders", true, true)};
  return family;
}

/// Histories of calls on one handle, each call against a new handle on the same values: the
/// differences found, described, and the number of calls.
struct Differences {
  std::vector<std::string> found;
  int patterns = 0;
  int patterns_differing = 0;
  int calls = 0;
};

void run_histories(const std::function<Family(Random&)>& make, unsigned seed, int patterns,
                   Differences& differences) {
  constexpr int kCalls = 12;
  Random random(seed);
  for (int p = 0; p < patterns; ++p) {
    const Family family = make(random);
    const Handle seen = handle_of(family.pattern);
    std::vector<Values> history;
    bool differs = false;
    for (int call = 0; call < kCalls; ++call) {
      // A third of the calls repeat earlier values.
      Values values = !history.empty() && random.below(3) == 0
                          ? history[random.below(static_cast<Index>(history.size()))]
                          : family.kinds[random.below(std::ssize(family.kinds))](random);
      const Outcome on_seen = factor(seen.get(), values.values);
      const Handle fresh = handle_of(family.pattern);
      const Outcome on_fresh = factor(fresh.get(), values.values);
      ++differences.calls;
      std::string fault;
      if (!(on_seen == on_fresh)) {
        fault = "a new handle gives " + std::to_string(on_fresh.status) + " with " +
                std::to_string(on_fresh.negative);
      } else if (on_fresh.status == ORVEX_SUCCESS && values.negative >= 0 &&
                 on_fresh.negative != values.negative) {
        fault = "success with the wrong count, " + std::to_string(values.negative) + " right";
      }
      if (!fault.empty()) {
        differs = true;
        std::string path;
        for (const Values& before : history) path += before.kind + ", ";
        differences.found.push_back(
            "pattern " + std::to_string(p) + " of n = " + std::to_string(family.pattern.n()) +
            ", after [" + path + "] " + values.kind + ": status " + std::to_string(on_seen.status) +
            " with " + std::to_string(on_seen.negative) + ", " + fault);
      }
      history.push_back(std::move(values));
    }
    ++differences.patterns;
    differences.patterns_differing += differs ? 1 : 0;
  }
}

class ValuesAloneDecide : public ::testing::TestWithParam<const char*> {};

TEST_P(ValuesAloneDecide, WhateverTheHandleFactoredBefore) {
  const ScopedEnvironment scaling("ORVEX_SCALING", GetParam());
  const ScopedEnvironment serial("ORVEX_PARALLEL", "off");
  Differences differences;
  run_histories(kkt_family, 7, 30, differences);
  run_histories(product_family, 8, 20, differences);
  std::string shown;
  for (std::size_t k = 0; k < std::min<std::size_t>(differences.found.size(), 8); ++k) {
    shown += differences.found[k] + "\n";
  }
  EXPECT_EQ(differences.found.size(), 0u)
      << differences.patterns_differing << " of " << differences.patterns << " patterns, "
      << differences.found.size() << " of " << differences.calls << " calls:\n"
      << shown;
}

TEST_P(ValuesAloneDecide, WithNoSuccessOnAWrongCount) {
  // Pivots far below the norm that the scaling leaves: no zeros, though the thresholds take them
  // for such.
  const ScopedEnvironment scaling("ORVEX_SCALING", GetParam());
  const struct {
    CscMatrix matrix;
    int32_t negative;
  } cases[] = {
      {from_lower_rows({{0}, {1e-150, 0}}), 1},
      {from_lower_rows({{1e-20}, {0, 1e-20}, {0, 0, -1e-20}, {1, 1, 1, 0}}), 2},
  };
  for (const auto& c : cases) {
    const Handle handle = handle_of(c.matrix);
    const Outcome outcome =
        factor(handle.get(), {c.matrix.values().begin(), c.matrix.values().end()});
    EXPECT_TRUE(outcome.status == ORVEX_UNSTABLE ||
                (outcome.status == ORVEX_SUCCESS && outcome.negative == c.negative))
        << "status " << outcome.status << " with " << outcome.negative
        << " of n = " << c.matrix.n();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScaling, ValuesAloneDecide,
                         ::testing::Values("auto", "mc64", "infnorm", "identity"));

}  // namespace
}  // namespace orvex
