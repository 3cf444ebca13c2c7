#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/extrema.h"
#include "orvex/sparse/csc_matrix.h"
#include "orvex/sparse/inertia.h"

/// Generated symmetric matrices whose inertia is known by construction.
namespace orvex::testing {

/// Collects entries from either triangle.
class MatrixBuilder {
 public:
  void add(Index i, Index j, double value) {
    rows_.push_back(std::max(i, j));
    cols_.push_back(std::min(i, j));
    values_.push_back(value);
  }

  [[nodiscard]] CscMatrix build(Index n) const {
    return CscMatrix::from_triplets(n, rows_, cols_, values_).value();
  }

 private:
  std::vector<Index> rows_;
  std::vector<Index> cols_;
  std::vector<double> values_;
};

/// The matrix whose lower triangle is given row by row. Only zeros on the diagonal are stored.
inline CscMatrix from_lower_rows(const std::vector<std::vector<double>>& rows) {
  MatrixBuilder builder;
  for (Index i = 0; i < std::ssize(rows); ++i) {
    for (Index j = 0; j <= i; ++j) {
      if (i == j || rows[i][j] != 0.0) builder.add(i, j, rows[i][j]);
    }
  }
  return builder.build(static_cast<Index>(rows.size()));
}

/// The same numbers with every standard library.
class Random {
 public:
  explicit Random(unsigned seed = 1) : engine_(seed) {}

  double uniform(double low, double high) { return low + (high - low) * 0x1p-32 * engine_(); }
  double power_of_ten(double spread) { return std::pow(10.0, uniform(-spread, spread)); }
  Index below(Index bound) { return static_cast<Index>(engine_() % bound); }

  std::vector<double> vector(std::size_t size) {
    std::vector<double> values(size);
    for (double& value : values) value = uniform(-1.0, 1.0);
    return values;
  }

 private:
  std::mt19937 engine_;
};

struct Sample {
  std::string name;
  CscMatrix matrix;
  Inertia inertia;
};

/// The rows J = [Laplacian, −I] of a control problem on a grid of m points, below its 2m
/// variables.
inline void add_control_rows(MatrixBuilder& builder, const std::vector<Index>& sides, Index m) {
  for (Index v = 0; v < m; ++v) {
    builder.add(2 * m + v, v, 2.0 * static_cast<double>(sides.size()));
    builder.add(2 * m + v, m + v, -1.0);
    Index stride = 1;
    for (const Index side : sides) {
      if (v / stride % side > 0) builder.add(2 * m + v, v - stride, -1.0);
      if (v / stride % side < side - 1) builder.add(2 * m + v, v + stride, -1.0);
      stride *= side;
    }
  }
}

/// [D, Jᵀ; J, 0] for a control problem on a grid: J = [Laplacian, −I], D a barrier's diagonal.
inline Sample control_kkt(const std::vector<Index>& sides, unsigned seed = 1) {
  Index m = 1;
  for (const Index side : sides) m *= side;
  Random random(seed);
  MatrixBuilder builder;
  for (Index v = 0; v < m; ++v) {
    builder.add(v, v, random.power_of_ten(3));
    builder.add(m + v, m + v, random.power_of_ten(3));
  }
  add_control_rows(builder, sides, m);
  return {"control " + std::to_string(sides.size()) + "d", builder.build(3 * m), {2 * m, m, 0}};
}

/// [L, Bᵀ; B, 0] for Stokes flow on a grid: L the Laplacian of each velocity component, B a
/// divergence of full row rank, which leaves out the last grid point's row.
inline Sample stokes_kkt(const std::vector<Index>& sides) {
  Index m = 1;
  for (const Index side : sides) m *= side;
  const auto dimensions = static_cast<Index>(sides.size());
  MatrixBuilder builder;
  for (Index component = 0; component < dimensions; ++component) {
    const Index first = component * m;
    for (Index v = 0; v < m; ++v) {
      builder.add(first + v, first + v, 2.0 * static_cast<double>(dimensions));
      Index stride = 1;
      for (const Index side : sides) {
        if (v / stride % side < side - 1) builder.add(first + v + stride, first + v, -1.0);
        stride *= side;
      }
      if (v + 1 == m) continue;
      builder.add(dimensions * m + v, first + v, 1.0);
      builder.add(dimensions * m + v, first + v + 1, -1.0);
    }
  }
  return {"stokes " + std::to_string(m),
          builder.build((dimensions + 1) * m - 1),
          {dimensions * m, m - 1, 0}};
}

/// [H, Jᵀ; J, 0] with H positive definite and a random J of full row rank; m ≤ n.
inline Sample random_kkt(Index n, Index m, Index entries_per_row, unsigned seed = 1) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(j, j, random.power_of_ten(2));
    const Index other = random.below(n);
    const double weight = random.uniform(0.0, 1.0);
    if (other == j) continue;
    builder.add(j, j, weight);
    builder.add(other, other, weight);
    builder.add(j, other, -weight);
  }
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, i, entries_per_row + 1.0);
    for (Index k = 0; k < entries_per_row; ++k) {
      const Index j = random.below(n);
      builder.add(n + i, j, random.uniform(-1.0, 1.0));
    }
  }
  return {"random " + std::to_string(n + m), builder.build(n + m), {n, m, 0}};
}

/// A positive diagonal and a few constraints that each involve a large share of the variables.
inline Sample arrow_kkt(Index n, Index m, unsigned seed = 1) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(m + j, m + j, random.power_of_ten(5));
    builder.add(j % m, m + j, random.uniform(0.5, 1.5));
  }
  return {"arrow", builder.build(n + m), {n, m, 0}};
}

/// The KKT matrix of n variables and m dense rows with slacks: [2I, 0, Jᵀ; 0, I, −σI; J, −σI, −δI].
/// Each row and its slack form a leaf whose block reaches every variable. A small σ leaves the
/// row's pivot too small to be taken in the leaf.
inline Sample star_kkt(Index n, Index m, double sigma = 1.0, unsigned seed = 1) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) builder.add(j, j, 2.0);
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, n + i, 1.0);
    builder.add(n + m + i, n + i, -sigma);
    builder.add(n + m + i, n + m + i, -1e-8);
    for (Index j = 0; j < n; ++j) builder.add(n + m + i, j, random.uniform(0.0, 1.0) / n);
  }
  return {"star " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + 2 * m),
          {n + m, m, 0}};
}

/// `star_kkt` late in an interior-point solve: nine in ten of the variables' barrier entries are
/// tiny, so that their pivots wait for the dense rows, and the slacks' weights spread widely.
inline Sample late_star_kkt(Index n, Index m, unsigned seed = 6) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(j, j,
                random.uniform(0.0, 1.0) < 0.9 ? 1e-11 : std::pow(10.0, random.uniform(-3, 3)));
  }
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, n + i, std::pow(10.0, random.uniform(-6.0, 2.0)));
    builder.add(n + m + i, n + i, -1.0);
    builder.add(n + m + i, n + m + i, -1e-8);
    for (Index j = 0; j < n; ++j) builder.add(n + m + i, j, random.uniform(0.0, 1.0));
  }
  return {"late star " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + 2 * m),
          {n + m, m, 0}};
}

/// The barrier entries of a late interior-point iteration: a share of them tiny, the others
/// spread over six orders.
inline double late_barrier(Random& random, double tiny_share, double tiny) {
  return random.uniform(0.0, 1.0) < tiny_share ? tiny : random.power_of_ten(3);
}

/// [D, 0, Jᵀ; 0, W, −I; J, −I, −δI] for n variables and m sparse rows of about `per_row` entries
/// with their slacks, late in an interior-point solve: `tiny_share` of D is tiny, so that those
/// pivots wait for a row that they can pair with, and the slacks' weights W spread over eight
/// orders.
inline Sample late_rows_kkt(Index n, Index m, Index per_row, unsigned seed = 8,
                            double tiny_share = 0.95) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) builder.add(j, j, late_barrier(random, tiny_share, 1e-11));
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, n + i, std::pow(10.0, random.uniform(-6.0, 2.0)));
    builder.add(n + m + i, n + i, -1.0);
    builder.add(n + m + i, n + m + i, -1e-8);
    for (Index k = 0; k < per_row; ++k) {
      builder.add(n + m + i, random.below(n), random.uniform(-1.0, 1.0));
    }
  }
  return {"late rows " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + 2 * m),
          {n + m, m, 0}};
}

/// [D, Bᵀ; B, 0] as an interior point makes it: B holds m ≤ n rows of four random entries beside
/// a unit one; `tiny_share` of D is tiny, as for variables away from their bounds late in the
/// solve, `huge_share` of it huge, as at active bounds, and the rest spreads over six orders. The
/// pattern depends on n, m, the seed and the random entries per row alone.
inline Sample late_saddle_kkt(Index n, Index m, double tiny_share, double huge_share = 0.0,
                              unsigned seed = 9, int per_row = 4) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, i, 1.0);
    for (int k = 0; k < per_row; ++k) {
      builder.add(n + i, random.below(n), random.uniform(-1.0, 1.0));
    }
  }
  for (Index j = 0; j < n; ++j) {
    const double share = random.uniform(0.0, 1.0);
    const double spread = random.power_of_ten(3);
    builder.add(j, j, share < tiny_share ? 1e-12 : share < tiny_share + huge_share ? 1e24 : spread);
  }
  return {"late saddle " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + m),
          {n, m, 0}};
}

/// The quasi-definite [D, Jᵀ; J, −W] of a regularised interior point late in its solve, for n
/// variables and m rows of five entries: four in five of D from 1e-14 to 1e-8, the rest and W
/// spread over six and eight orders.
inline Sample late_quasi_definite_kkt(Index n, Index m, unsigned seed = 4) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    const bool tiny = random.uniform(0.0, 1.0) < 0.8;
    builder.add(j, j, tiny ? std::pow(10.0, random.uniform(-14.0, -8.0)) : random.power_of_ten(3));
  }
  for (Index i = 0; i < m; ++i) {
    for (int k = 0; k < 5; ++k) builder.add(n + i, random.below(n), random.uniform(-1.0, 1.0));
    builder.add(n + i, n + i, -std::pow(10.0, random.uniform(-8.0, 0.0)));
  }
  return {"late quasi-definite " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + m),
          {n, m, 0}};
}

/// The quasi-definite [D, Jᵀ; J, −10⁻¹²·I] late in an interior point: m rows of six random entries
/// and a unit one, and `tiny_share` of D at `tiny`, the rest spread over six orders.
inline Sample tiny_quasi_definite_kkt(Index n, Index m, double tiny, double tiny_share,
                                      unsigned seed) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) builder.add(j, j, late_barrier(random, tiny_share, tiny));
  for (Index i = 0; i < m; ++i) {
    for (int k = 0; k < 6; ++k) builder.add(n + i, random.below(n), random.uniform(-1.0, 1.0));
    builder.add(n + i, random.below(n), 1.0);
    builder.add(n + i, n + i, -1e-12);
  }
  return {"tiny quasi-definite " + std::to_string(n) + "x" + std::to_string(m),
          builder.build(n + m),
          {n, m, 0}};
}

/// `arrow_kkt` with nine in ten of its diagonal body tiny.
inline Sample late_arrow_kkt(Index n, Index m, unsigned seed = 3) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(m + j, m + j, late_barrier(random, 0.9, 1e-12));
    for (Index i = 0; i < m; ++i) builder.add(i, m + j, random.uniform(0.5, 1.5));
  }
  return {"late arrow " + std::to_string(n), builder.build(n + m), {n, m, 0}};
}

/// `control_kkt` on a grid with half of the barrier entries tiny.
inline Sample late_control_kkt(const std::vector<Index>& sides, unsigned seed = 5) {
  Index m = 1;
  for (const Index side : sides) m *= side;
  Random random(seed);
  MatrixBuilder builder;
  for (Index v = 0; v < 2 * m; ++v) builder.add(v, v, late_barrier(random, 0.5, 1e-12));
  add_control_rows(builder, sides, m);
  return {"late control " + std::to_string(m), builder.build(3 * m), {2 * m, m, 0}};
}

/// [D, Bᵀ; B, 0] for a chain of n variables, each row tying two neighbours, with D tiny
/// throughout: every variable waits for the row that it pairs with, up the chain.
inline Sample late_chain_kkt(Index n, unsigned seed = 2) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) builder.add(j, j, 1e-12 * random.uniform(0.5, 1.5));
  for (Index i = 0; i + 1 < n; ++i) {
    builder.add(n + i, i, random.uniform(0.5, 1.5));
    builder.add(n + i, i + 1, -random.uniform(0.5, 1.5));
  }
  return {"late chain " + std::to_string(n), builder.build(2 * n - 1), {n, n - 1, 0}};
}

/// Sparse positive definite blocks tied by m long rows, [B, Cᵀ; C, −I], with each row reaching
/// every block. A pair of variables, one of which touches rows, follows each block, and for the
/// first m blocks also a lone variable of zero diagonal that touches one row of its own, so its
/// pivot waits for the rows. As the Schur complement B + CᵀC is positive definite, every variable
/// adds a positive eigenvalue.
inline Sample coupled_blocks(Index blocks, Index order, Index m, unsigned seed = 1) {
  Random random(seed);
  MatrixBuilder builder;
  const Index variables = blocks * (order + 2) + std::min(blocks, m);
  const auto tie = [&](Index j, Index row, double value) {
    builder.add(variables + row, j, value);
  };
  Index next = 0;
  for (Index block = 0; block < blocks; ++block) {
    const Index first = next;
    next += order;
    std::vector<double> diagonal(order, 1.0);
    for (Index j = 0; j < order; ++j) {
      for (int k = 0; k < 2; ++k) {
        const Index i = random.below(order);
        if (i == j) continue;
        const double value = random.uniform(-1.0, 1.0);
        builder.add(first + i, first + j, value);
        diagonal[i] += std::abs(value);
        diagonal[j] += std::abs(value);
      }
    }
    for (Index j = 0; j < order; ++j) builder.add(first + j, first + j, diagonal[j]);
    for (Index row = 0; row < m; ++row) {
      for (int k = 0; k < 2; ++k) tie(first + random.below(order), row, random.uniform(-1.0, 1.0));
    }
    const Index pair = next;
    next += 2;
    builder.add(pair, pair, 2.0);
    builder.add(pair + 1, pair + 1, 2.0);
    builder.add(pair + 1, pair, 1.0);
    for (int k = 0; k < 2; ++k) tie(pair + 1, random.below(m), random.uniform(-1.0, 1.0));
    if (block < m) tie(next++, block, random.uniform(0.5, 1.5));
  }
  for (Index row = 0; row < m; ++row) builder.add(variables + row, variables + row, -1.0);
  return {"coupled " + std::to_string(blocks) + "x" + std::to_string(order),
          builder.build(variables + m),
          {variables, m, 0}};
}

/// Dense noise whose norm stays below that of an alternating diagonal.
inline Sample dense_indefinite(Index n, unsigned seed = 1) {
  Random random(seed);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(j, j, (j % 2 == 0 ? 4.0 : -4.0) * std::sqrt(n));
    for (Index i = j + 1; i < n; ++i) builder.add(i, j, random.uniform(-1.0, 1.0));
  }
  return {"dense " + std::to_string(n), builder.build(n), {n - n / 2, n / 2, 0}};
}

/// Two hubs of zero-diagonal leaves each, which can only be delayed, under a common clique. All
/// but one leaf of each hub add a zero eigenvalue.
inline CscMatrix hubs_with_unusable_leaves(Index leaves) {
  constexpr Index kClique = 20;
  MatrixBuilder builder;
  Index next = kClique;
  for (Index i = 0; i < kClique; ++i) {
    for (Index j = 0; j <= i; ++j) builder.add(i, j, i == j ? 30.0 : 1.0);
  }
  for (Index anchor = 0; anchor < 2; ++anchor) {
    const Index hub = next++;
    builder.add(hub, anchor, 1.0);
    for (Index leaf = 0; leaf < leaves; ++leaf) builder.add(next++, hub, 1.0);
  }
  return builder.build(next);
}

/// ‖b − A·x‖∞ / (‖A‖∞·‖x‖∞ + ‖b‖∞), NaN if anything is.
inline double backward_error(const CscMatrix& matrix, std::span<const double> b,
                             std::span<const double> x) {
  std::vector<double> residual(b.begin(), b.end());
  std::vector<double> row_sums(b.size());
  matrix.for_each_entry([&](Index i, Index j, double value) {
    residual[i] -= value * x[j];
    row_sums[i] += std::abs(value);
    if (i == j) return;
    residual[j] -= value * x[i];
    row_sums[j] += std::abs(value);
  });
  return base::norm_inf(residual) /
         (base::norm_inf(row_sums) * base::norm_inf(x) + base::norm_inf(b));
}

}  // namespace orvex::testing
