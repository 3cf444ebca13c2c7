#include "tarsel/convex/unit_balance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {
namespace {

/// The exponent e of 2^e ≤ |v| < 2^(e+1) for a finite v other than 0; nothing otherwise.
std::optional<int> exponent_of(double v) {
  if (v == 0.0 || !std::isfinite(v)) return std::nullopt;
  return std::ilogb(v);
}

/// The exponent of x_j's unit in the copy for each column, or none where all are 0.
using ColumnExponents = std::span<const int>;

int column_exponent(ColumnExponents columns, std::size_t col) {
  return columns.empty() ? 0 : columns[col];
}

/// For each row of M·2^columns, ‖row‖₂ = 2^e·√Σ(v·2⁻ᵉ)² with 2^e the power of two at or below its
/// largest entry, so that every square lies in [0, 4). The exponents e, and the roots √Σ(v·2⁻ᵉ)²
/// in [1, 2·√k) for k entries; a row without a finite nonzero entry has the root 0.
struct ScaledNorms {
  std::vector<int> exponents;
  std::vector<double> roots;
};

ScaledNorms scaled_norms(std::span<const Triplet> M, std::size_t row_count,
                         ColumnExponents columns = {}) {
  ScaledNorms norms{std::vector<int>(row_count, 0), std::vector<double>(row_count, 0.0)};
  std::vector<std::optional<int>> largest(row_count);
  for (const Triplet& entry : M) {
    const std::optional<int> exponent = exponent_of(entry.value);
    if (!exponent) continue;
    const int scaled = *exponent + column_exponent(columns, entry.col);
    largest[entry.row] = std::max(largest[entry.row].value_or(scaled), scaled);
  }
  for (std::size_t i = 0; i < row_count; ++i) norms.exponents[i] = largest[i].value_or(0);
  for (const Triplet& entry : M) {
    const int shift = column_exponent(columns, entry.col) - norms.exponents[entry.row];
    const double scaled = std::ldexp(entry.value, shift);
    if (std::isfinite(scaled)) norms.roots[entry.row] += scaled * scaled;
  }
  for (double& root : norms.roots) root = std::sqrt(root);
  return norms;
}

/// The k with 2ᵏ ≤ ‖row‖₂ < 2ᵏ⁺¹ for each row of M·2^columns; nothing for a row without a finite
/// nonzero entry.
std::vector<std::optional<int>> scaled_norm_exponents(std::span<const Triplet> M,
                                                      std::size_t row_count,
                                                      ColumnExponents columns) {
  const ScaledNorms norms = scaled_norms(M, row_count, columns);
  std::vector<std::optional<int>> exponents(row_count);
  for (std::size_t i = 0; i < row_count; ++i) {
    if (norms.roots[i] > 0.0) exponents[i] = norms.exponents[i] + std::ilogb(norms.roots[i]);
  }
  return exponents;
}

void raise(std::optional<int>& largest, int exponent) {
  largest = std::max(largest.value_or(exponent), exponent);
}

/// The exponents e that bring each row's 2-norm into [1, 2) by 2^e; 0 for a row without entries.
std::vector<int> unit_norm_exponents(std::span<const Triplet> M, std::size_t row_count,
                                     ColumnExponents columns) {
  std::vector<int> exponents;
  exponents.reserve(row_count);
  for (const std::optional<int> exponent : scaled_norm_exponents(M, row_count, columns)) {
    exponents.push_back(-exponent.value_or(0));
  }
  return exponents;
}

/// The exponent that brings the largest entry of c and P of the objective into [1, 2) with the
/// variables in units 2^columns. An objective with an entry that is NaN or infinite keeps its
/// units.
int objective_unit_exponent(const ConvexProblem& problem, ColumnExponents columns) {
  if (!std::isfinite(largest_objective_entry(problem))) return 0;
  std::optional<int> largest;
  for (std::size_t j = 0; j < problem.c.size(); ++j) {
    if (const std::optional<int> exponent = exponent_of(problem.c[j])) {
      raise(largest, *exponent + columns[j]);
    }
  }
  for (const Triplet& entry : problem.P) {
    if (const std::optional<int> exponent = exponent_of(entry.value)) {
      raise(largest, *exponent + columns[entry.row] + columns[entry.col]);
    }
  }
  return -largest.value_or(0);
}

/// No unit: a term without its second or third.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

/// log₂|v| in the units 2^exponent, NaN for 0 or a value that is not finite. Floats keep the
/// logs of a large problem small, and far finer than the powers of two they are rounded to.
float log_in_units(double v, int exponent) {
  if (v == 0.0 || !std::isfinite(v)) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(std::log2(std::abs(v)) + exponent);
}

/// The weighted least-squares problem whose minimiser balances the units. Its unknowns z are the
/// log₂-units v_j of the variables, then u_i of the rows of A and of G, then w of the objective;
/// its terms are log₂|m_ij| + u_i + v_j for the entries of A and G, log₂|p_ij| + w + v_i + v_j
/// for those of P, log₂|c_j| + w + v_j, log₂|b_i| + u_i − ½·log₂ k_i for an equality of k_i
/// entries, log₂|h_i| + u_i and log₂|bound| − v_j, each in the units of the copy's first step. The
/// objective is one more row of the KKT matrix for each variable, [c P], and weighs as much as the
/// variable's entries in A and G together; otherwise a variable with many entries takes units in
/// which its share of the objective falls below the tolerance. Likewise a right-hand side is one
/// more column, [A b], and weighs as much as its row's entries. Only the logs are kept, one float
/// for each entry.
class BalanceSystem {
 public:
  BalanceSystem(const ConvexProblem& problem, const UnitBalance& start)
      : problem_(problem),
        n_(problem.n),
        m_eq_(problem.m_eq()),
        unknowns_(problem.n + problem.m_eq() + problem.m_ineq() + 1),
        column_weights_(problem.n, 0.0),
        eq_weights_(problem.m_eq(), 0.0),
        ineq_weights_(problem.m_ineq(), 0.0) {
    const auto logs = [](std::span<const Triplet> M, const auto& exponent) {
      std::vector<float> out;
      out.reserve(M.size());
      for (const Triplet& entry : M) out.push_back(log_in_units(entry.value, exponent(entry)));
      return out;
    };
    curvature_ = logs(problem.P, [&](const Triplet&) { return start.objective; });
    equalities_ = logs(problem.A, [&](const Triplet& e) { return start.equalities[e.row]; });
    inequalities_ = logs(problem.G, [&](const Triplet& e) { return start.inequalities[e.row]; });
    // A row g·x ≤ +∞ binds nothing and is left out of the copy, as a row without entries is.
    for (std::size_t k = 0; k < problem.G.size(); ++k) {
      if (problem.h[problem.G[k].row] == base::kInfinity) {
        inequalities_[k] = std::numeric_limits<float>::quiet_NaN();
      }
    }
    for (std::size_t j = 0; j < n_; ++j)
      cost_.push_back(log_in_units(problem.c[j], start.objective));
    for (std::size_t i = 0; i < m_eq_; ++i)
      b_.push_back(log_in_units(problem.b[i], start.equalities[i]));
    for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
      h_.push_back(log_in_units(problem.h[i], start.inequalities[i]));
    }
    for (std::size_t j = 0; j < n_; ++j) {
      lower_.push_back(problem.has_lower(j) ? -log_in_units(problem.lower(j), 0) : kAbsent);
      upper_.push_back(problem.has_upper(j) ? -log_in_units(problem.upper(j), 0) : kAbsent);
    }
    count(problem.A, equalities_, eq_weights_);
    count(problem.G, inequalities_, ineq_weights_);
    // An equality is met by the sum of its row's terms, so |b_i| is balanced to the row's 2-norm,
    // √k for k entries near 1, as the copy's rows are brought to unit 2-norm; balanced to one
    // entry, the right-hand side of a long row would leave x far below the size the row asks for.
    // A row of G needs no such count: x = 0 meets h_i ≥ 0 with the slack alone, one term.
    for (std::size_t i = 0; i < m_eq_; ++i) {
      b_[i] -= static_cast<float>(0.5 * std::log2(std::max(eq_weights_[i], 1.0)));
    }
    for (std::vector<double>* weights : {&column_weights_, &eq_weights_, &ineq_weights_}) {
      for (double& weight : *weights) weight = std::sqrt(std::max(weight, 1.0));
    }
  }

  [[nodiscard]] std::size_t unknowns() const { return unknowns_; }
  /// At least the number of terms.
  [[nodiscard]] std::size_t term_bound() const {
    return problem_.A.size() + problem_.G.size() + problem_.P.size() + 3 * n_ + b_.size() +
           h_.size();
  }

  /// Calls visit(log, weight, first, second, third) for each term, with kNone for an index it
  /// lacks; first == second for a diagonal entry of P, whose v_j counts twice.
  template <typename Visit>
  void for_each_term(Visit visit) const {
    const std::size_t objective = unknowns_ - 1;
    const auto each = [&](std::span<const Triplet> M, const std::vector<float>& logs,
                          std::size_t offset) {
      for (std::size_t k = 0; k < M.size(); ++k) {
        if (!std::isnan(logs[k])) visit(logs[k], 1.0, M[k].col, offset + M[k].row, kNone);
      }
    };
    each(problem_.A, equalities_, n_);
    each(problem_.G, inequalities_, n_ + m_eq_);
    for (std::size_t k = 0; k < problem_.P.size(); ++k) {
      if (std::isnan(curvature_[k])) continue;
      const Triplet& entry = problem_.P[k];
      const double weight = entry.row == entry.col ? column_weights_[entry.col] : 1.0;
      visit(curvature_[k], weight, entry.row, entry.col, objective);
    }
    for (std::size_t j = 0; j < n_; ++j) {
      if (!std::isnan(cost_[j])) visit(cost_[j], column_weights_[j], j, objective, kNone);
      if (!std::isnan(lower_[j])) visit(lower_[j], 1.0, j, kNone, kNone);
      if (!std::isnan(upper_[j])) visit(upper_[j], 1.0, j, kNone, kNone);
    }
    for (std::size_t i = 0; i < b_.size(); ++i) {
      if (!std::isnan(b_[i])) visit(b_[i], eq_weights_[i], n_ + i, kNone, kNone);
    }
    for (std::size_t i = 0; i < h_.size(); ++i) {
      if (!std::isnan(h_[i])) visit(h_[i], ineq_weights_[i], n_ + m_eq_ + i, kNone, kNone);
    }
  }

 private:
  static constexpr float kAbsent = std::numeric_limits<float>::quiet_NaN();

  void count(std::span<const Triplet> M, const std::vector<float>& logs,
             std::vector<double>& row_counts) {
    for (std::size_t k = 0; k < M.size(); ++k) {
      if (std::isnan(logs[k])) continue;
      column_weights_[M[k].col] += 1.0;
      row_counts[M[k].row] += 1.0;
    }
  }

  const ConvexProblem& problem_;
  std::size_t n_;
  std::size_t m_eq_;
  std::size_t unknowns_;
  std::vector<float> curvature_;
  std::vector<float> equalities_;
  std::vector<float> inequalities_;
  std::vector<float> cost_;
  std::vector<float> b_;
  std::vector<float> h_;
  std::vector<float> lower_;
  std::vector<float> upper_;
  std::vector<double> column_weights_;  ///< The roots of the terms' weights.
  std::vector<double> eq_weights_;
  std::vector<double> ineq_weights_;
};

/// The sum of z over a term's units, v_j twice for a diagonal entry of P.
double term_sum(ConstSlice z, std::size_t first, std::size_t second, std::size_t third) {
  double sum = z[first];
  if (second != kNone) sum += z[second];
  if (third != kNone) sum += z[third];
  return sum;
}

void add_to_units(Slice out, double value, std::size_t first, std::size_t second,
                  std::size_t third) {
  out[first] += value;
  if (second != kNone) out[second] += value;
  if (third != kNone) out[third] += value;
}

/// The most conjugate-gradient steps, and the root mean square of the preconditioned gradient, in
/// powers of two, at which they stop: the units are then far closer than the half power of two at
/// which their rounding changes.
constexpr int kBalancingSteps = 200;
constexpr double kBalancingTolerance = 1e-6;

/// Entries far from the rest, such as a stored 1e-300, would pull the average by their whole
/// distance; past this many powers of two from 1 in the balanced units a term weighs only as much
/// as one at that distance (Huber's weights), found again from the units of the round before.
constexpr double kFarTerm = 10.0;
constexpr int kReweightingRounds = 3;

/// The weight of a term in this round: its own, times Huber's for its distance in the units of
/// the round before, if any. A far cost, of c, weighs the fourth power of that, so that its pull
/// falls with its distance rather than staying that of a term at `kFarTerm`: where a cost far from
/// the rest (a big M, a cost near 0) and the rows and bounds of its variable disagree, the cost
/// gives way. The objective's row of the copy is brought to unit size as a whole and takes any
/// power of two there, while a variable moved by its cost puts every row it enters, and its
/// bounds, out of balance with the rest.
double round_weight(double weight, double log, ConstSlice before, std::size_t objective,
                    std::size_t first, std::size_t second, std::size_t third) {
  if (before.empty()) return weight * weight;
  const double distance = std::abs(log + term_sum(before, first, second, third));
  if (!(distance > kFarTerm)) return weight * weight;
  const double huber = kFarTerm / distance;
  const bool cost = second == objective && third == kNone;
  const double weakened = cost ? huber * huber * huber : 1.0;
  return weight * weight * huber * weakened;
}

/// Minimises the round's weighted sum of squares over z by conjugate gradients on the normal
/// equations from z, each unknown's step divided by its diagonal there; besides the vectors of the
/// unknowns only the round's weight of each term is kept, which no step changes.
void minimise(const BalanceSystem& system, ConstSlice before, Slice z) {
  const std::size_t unknowns = system.unknowns();
  const std::size_t objective = unknowns - 1;
  std::vector<double> gradient(unknowns, 0.0);
  std::vector<double> diagonal(unknowns, 0.0);
  std::vector<double> weights;
  weights.reserve(system.term_bound());
  system.for_each_term([&](double log, double weight, std::size_t first, std::size_t second,
                           std::size_t third) {
    const double w = round_weight(weight, log, before, objective, first, second, third);
    weights.push_back(w);
    add_to_units(gradient, -w * (log + term_sum(z, first, second, third)), first, second, third);
    if (first == second) {
      diagonal[first] += 4.0 * w;
      if (third != kNone) diagonal[third] += w;
    } else {
      add_to_units(diagonal, w, first, second, third);
    }
  });
  for (double& entry : diagonal) entry = entry > 0.0 ? 1.0 / entry : 0.0;
  std::vector<double> preconditioned(unknowns);
  const auto precondition = [&] {
    for (std::size_t k = 0; k < unknowns; ++k) preconditioned[k] = diagonal[k] * gradient[k];
    return dot(gradient, preconditioned);
  };
  double gamma = precondition();
  std::vector<double> direction = preconditioned;
  std::vector<double> image(unknowns);
  const double stop = kBalancingTolerance * kBalancingTolerance * static_cast<double>(unknowns);
  for (int step = 0; step < kBalancingSteps && gamma > stop; ++step) {
    std::ranges::fill(image, 0.0);
    double curvature = 0.0;
    std::size_t term = 0;
    system.for_each_term(
        [&](double, double, std::size_t first, std::size_t second, std::size_t third) {
          const double w = weights[term++];
          const double along = term_sum(direction, first, second, third);
          curvature += w * along * along;
          add_to_units(image, w * along, first, second, third);
        });
    if (!(curvature > 0.0)) break;
    const double alpha = gamma / curvature;
    axpy(alpha, direction, z);
    axpy(-alpha, image, gradient);
    const double next = precondition();
    const double beta = next / gamma;
    for (std::size_t k = 0; k < unknowns; ++k) {
      direction[k] = preconditioned[k] + beta * direction[k];
    }
    gamma = next;
  }
}

/// The log₂-units of the variables that minimise the sum of squares of `BalanceSystem`: the units
/// in which the entries of [P Aᵀ Gᵀ; A; G], c, the right-hand sides and the bounds are as near 1
/// as they can be on average, so that x, too, is of moderate size. Wherever a right-hand side, a
/// bound or P has an entry other than 0 the minimiser is unique; otherwise only (u + t, v − t,
/// w + t) is open, which changes nothing that the copy keeps once its rows and objective are
/// brought to unit size. Since a change of the variables' units only shifts the logs, it gives
/// nearly the same copy for a program with its variables in any units.
std::vector<double> balanced_column_logs(const ConvexProblem& problem, const UnitBalance& start) {
  const BalanceSystem system(problem, start);
  std::vector<double> z(system.unknowns(), 0.0);
  std::vector<double> before;
  for (int round = 0; round < kReweightingRounds; ++round) {
    minimise(system, before, z);
    before = z;
  }
  z.resize(problem.n);
  return z;
}

/// Passes over the equalities in `pin_to_equalities`; each only lowers units, down to a size that
/// the row's datum bounds, so a few suffice in practice.
constexpr int kPinningPasses = 4;

/// The signs that the term a·x_j can take within x_j's bounds: +1 or −1 where one only, 0 where
/// both.
int term_sign(const ConvexProblem& problem, std::size_t col, double a) {
  const int sign = a > 0.0 ? 1 : -1;
  if (problem.lower(col) >= 0.0) return sign;
  if (problem.upper(col) <= 0.0) return -sign;
  return 0;
}

/// A sum of positive terms kept as 2^top·scaled, so that terms of any size add without overflow.
struct LogSum {
  double top = -base::kInfinity;
  double scaled = 0.0;

  void add(double log) {
    if (log > top) {
      scaled = scaled * std::exp2(top - log) + 1.0;
      top = log;
    } else {
      scaled += std::exp2(log - top);
    }
  }
  /// log₂ of the sum less 2^log, a term of it; −∞ where nothing is left above rounding.
  [[nodiscard]] double log_without(double log) const {
    const double rest = scaled - std::exp2(log - top);
    return rest > 0.0 ? top + std::log2(rest) : -base::kInfinity;
  }
};

/// Where a_i·x = b_i holds, a term a_ij·x_j of sign σ equals b_i less the other terms, so
/// |a_ij·x_j| ≤ |b_i| + Σ|a_ik·x_k| over the other terms k that can take the sign −σ (over all
/// other terms where x_j's bounds leave its term's sign open). With the variables at unit size that
/// bound is the row's datum and those terms; where a term outweighs it, its variable is that much
/// below its unit wherever the row holds, and in the copy the row's datum vanishes beside the
/// row's norm. The balance, an average over the column's other entries, cannot see that: entries
/// of 1e-30 elsewhere lift the unit of a variable that a row x0 + x1 = 1 holds near 1. Such a unit
/// is lowered until the term is no larger than its bound. Every test compares terms of one row in
/// the same units, and signs, so a power of two on a row or a variable changes nothing.
void pin_to_equalities(const ConvexProblem& problem, std::vector<int>& columns) {
  const std::size_t m = problem.m_eq();
  // log₂ of each term with x at unit size, counted from the power of two of its row's b_i, so
  // that a power of two on the row changes no bit of it.
  const auto exponent = [](double v) {
    int e = 0;
    const double mantissa = std::frexp(std::abs(v), &e);
    return std::pair{e, std::log2(mantissa)};
  };
  const auto log_term = [&](const Triplet& entry) {
    const auto [e, fraction] = exponent(entry.value);
    const int from = exponent(problem.b[entry.row]).first;
    return static_cast<double>(e - from + columns[entry.col]) + fraction;
  };
  const auto usable = [](const Triplet& entry) {
    return entry.value != 0.0 && std::isfinite(entry.value);
  };
  for (int pass = 0; pass < kPinningPasses; ++pass) {
    // For each row, the sums of the terms that can be positive and of those that can be negative.
    std::vector<LogSum> positive(m), negative(m);
    for (const Triplet& entry : problem.A) {
      if (!usable(entry)) continue;
      const int sign = term_sign(problem, entry.col, entry.value);
      if (sign >= 0) positive[entry.row].add(log_term(entry));
      if (sign <= 0) negative[entry.row].add(log_term(entry));
    }
    std::vector<int> lowered(columns.size(), 0);
    for (const Triplet& entry : problem.A) {
      const double b = problem.b[entry.row];
      if (!usable(entry) || b == 0.0 || !std::isfinite(b)) continue;
      const double term = log_term(entry);
      const int sign = term_sign(problem, entry.col, entry.value);
      LogSum bound;
      bound.add(exponent(b).second);
      // The terms that can oppose this one: of the other sign, or either where its own is open.
      const double others = sign > 0   ? negative[entry.row].log_without(-base::kInfinity)
                            : sign < 0 ? positive[entry.row].log_without(-base::kInfinity)
                                       : std::max(positive[entry.row].log_without(term),
                                                  negative[entry.row].log_without(term));
      if (others > -base::kInfinity) bound.add(others);
      const double excess = std::floor(term - bound.top - std::log2(bound.scaled));
      if (excess >= 1.0) {
        lowered[entry.col] = std::max(lowered[entry.col],
                                      static_cast<int>(std::min(excess, 2.0 * kLargestExponent)));
      }
    }
    bool any = false;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (lowered[j] == 0) continue;
      columns[j] = std::max(columns[j] - lowered[j], -kLargestExponent);
      any = true;
    }
    if (!any) break;
  }
}

}  // namespace

std::vector<std::optional<int>> row_norm_exponents(std::span<const Triplet> M,
                                                   std::size_t row_count) {
  return scaled_norm_exponents(M, row_count, {});
}

double largest_objective_entry(const ConvexProblem& problem) {
  double largest = base::norm_inf(problem.c);
  for (const Triplet& entry : problem.P) {
    largest = base::max_carrying_nan(largest, std::abs(entry.value));
  }
  return largest;
}

UnitBalance balance_units(const ConvexProblem& problem) {
  UnitBalance balance{.columns = std::vector<int>(problem.n, 0)};
  balance.equalities = unit_norm_exponents(problem.A, problem.m_eq(), {});
  balance.inequalities = unit_norm_exponents(problem.G, problem.m_ineq(), {});
  balance.objective = objective_unit_exponent(problem, balance.columns);
  balance.column_logs = balanced_column_logs(problem, balance);
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double rounded = std::round(balance.column_logs[j]);
    balance.columns[j] = std::isfinite(rounded)
                             ? static_cast<int>(std::clamp(rounded, -double{kLargestExponent},
                                                           double{kLargestExponent}))
                             : 0;
  }
  pin_to_equalities(problem, balance.columns);
  balance.equalities = unit_norm_exponents(problem.A, problem.m_eq(), balance.columns);
  balance.inequalities = unit_norm_exponents(problem.G, problem.m_ineq(), balance.columns);
  // An average lifts a column whose entries are mostly small, and its largest ones with it; none
  // may exceed its row's norm.
  std::vector<std::optional<int>> largest(problem.n);
  const auto raise_columns = [&](std::span<const Triplet> M, std::span<const int> rows) {
    for (const Triplet& entry : M) {
      if (const std::optional<int> exponent = exponent_of(entry.value)) {
        raise(largest[entry.col], *exponent + rows[entry.row] + balance.columns[entry.col]);
      }
    }
  };
  raise_columns(problem.A, balance.equalities);
  raise_columns(problem.G, balance.inequalities);
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (largest[j] && *largest[j] > 0) balance.columns[j] -= *largest[j];
  }
  balance.equalities = unit_norm_exponents(problem.A, problem.m_eq(), balance.columns);
  balance.inequalities = unit_norm_exponents(problem.G, problem.m_ineq(), balance.columns);
  balance.objective = objective_unit_exponent(problem, balance.columns);
  return balance;
}
}  // namespace tarsel::convex
