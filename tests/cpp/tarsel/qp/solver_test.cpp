/*
 * Checks an active-set solver for convex quadratic programs against answers found by brute force.
 * A DenseQp states a problem with dense rows; Posed turns it into the sparse form the solver takes
 * and owns the KKT solver that its solves share. The reference solution comes from trying the ways
 * of holding constraints at their ends, and expect_solution compares an answer with it and checks
 * the multipliers. The helpers count constraints by one index, rows first and then variable
 * bounds. Later tests cover degenerate and unsolvable problems, malformed input, shifts of the KKT
 * matrix and the ratio tests.
 */
#include "tarsel/qp/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "base/extrema.h"
#include "support/scripted_backend.h"
#include "tarsel/qp/active_set_loop.h"
#include "tarsel/qp/ratio_test.h"

namespace tarsel::qp {
namespace {

using Values = std::vector<double>;
using Rows = std::vector<Values>;
using testing::BackendScript;
using testing::ScriptedBackend;
using enum ActiveStatus;

constexpr double kInf = base::kInfinity;
constexpr Range kFree{-kInf, kInf};

// Minimises xᵀHx/2 + gᵀx while the rows of A times x, and the variables themselves, stay in their
// ranges. H holds both triangles, since the objective and the enumeration read whole rows of it.
struct DenseQp {
  Rows H;
  Values g;
  Rows A = {};
  std::vector<Range> rows = {};
  std::vector<Range> bounds = {};  ///< Of the first variables; the others are free.

  Index n() const { return static_cast<Index>(g.size()); }
  Index m() const { return static_cast<Index>(A.size()); }
  // With m = 1 and n = 2, k = 0 is the row, and k = 1 and 2 are x₀ and x₁. A variable past the end
  // of `bounds` gets kFree, so a test lists bounds only as far as it needs them.
  Range range(Index k) const {
    if (k < m()) return rows[k];
    return k - m() < std::ssize(bounds) ? bounds[k - m()] : kFree;
  }
  // The gradient of constraint k. Its dot product with x is the value that range(k) limits, for
  // rows and bounds alike, so callers need no branch for bounds.
  Values normal(Index k) const {
    if (k < m()) return A[k];
    Values unit(n());
    unit[k - m()] = 1;
    return unit;
  }
};

/// The nonzeros of a matrix, or of its upper triangle.
KktTriplet nonzeros_of(const Rows& dense, bool upper) {
  KktTriplet sparse;
  for (Index i = 0; i < std::ssize(dense); ++i) {
    // Starting at j = i keeps a symmetric off-diagonal pair from being stored twice.
    for (Index j = upper ? i : 0; j < std::ssize(dense[i]); ++j) {
      if (dense[i][j] == 0) continue;
      // Triplet indices are one-based: the entry in row 0 and column 1 is stored as (1, 2).
      sparse.irn.push_back(i + 1);
      sparse.jcn.push_back(j + 1);
      sparse.vals.push_back(dense[i][j]);
    }
  }
  return sparse;
}

/// A problem in the solver's form, with a solver.
struct Posed {
  explicit Posed(const DenseQp& given, std::unique_ptr<SymLinearSolverBackend> backend =
                                           std::make_unique<OrvexSymSolver>())
      : qp(given), kkt(std::move(backend)) {
    // The member initialisers give the spaces only the pattern. The values must follow in the
    // order in which nonzeros_of listed their positions.
    H.set_values(h.vals);
    A.set_values(a.vals);
    for (Index k = 0; k < qp.m() + qp.n(); ++k) {
      (k < qp.m() ? bl : xl).push_back(qp.range(k).lower);
      (k < qp.m() ? bu : xu).push_back(qp.range(k).upper);
    }
  }

  // Built afresh on each call, so a test that edits bl or xu gets the change into its next solve.
  ActiveSetQpProblem problem() const { return {qp.n(), qp.m(), H, qp.g, A, bl, bu, xl, xu}; }
  auto cold(const ActiveSetQpOptions& options = {}) {
    return solve_warm(kkt, problem(), std::nullopt, options);
  }
  auto from(const WorkingSet& guess, const ActiveSetQpOptions& options = {}) {
    return solve_from_working_set(kkt, problem(), guess, options);
  }

  // Members are initialised in this order: h and a read qp, and H and A read h and a. Moving one
  // ahead of its source would read a member that is not yet constructed.
  DenseQp qp;
  KktTriplet h = nonzeros_of(qp.H, true);
  KktTriplet a = nonzeros_of(qp.A, false);
  SymTMatrix H{std::make_shared<SymTMatrixSpace>(qp.n(), h.irn, h.jcn)};
  GenTMatrix A{std::make_shared<GenTMatrixSpace>(qp.m(), qp.n(), a.irn, a.jcn)};
  Values bl, bu, xl, xu;
  QpKktSolver kkt;
};

/// Gauss-Jordan elimination on rows that end with their right-hand side.
std::optional<Values> eliminate(Rows system) {
  const std::size_t order = system.size();
  for (std::size_t c = 0; c < order; ++c) {
    const auto smaller = [c](auto& a, auto& b) { return std::abs(a[c]) < std::abs(b[c]); };
    // Only rows from c down are searched, because the rows above already hold the pivots of
    // earlier columns.
    std::swap(system[c], *std::max_element(system.begin() + c, system.end(), smaller));
    // Without a usable pivot the system is singular, for example because two held constraints are
    // multiples of each other. The caller then drops that choice.
    if (std::abs(system[c][c]) < 1e-10) return std::nullopt;
    blas1::scal(1 / system[c][c], system[c]);
    // Clearing the column above the pivot as well as below it leaves the identity, so the last
    // column is the solution and no back substitution is needed.
    for (std::size_t r = 0; r < order; ++r) {
      if (r != c) blas1::axpy(-system[r][c], system[c], system[r]);
    }
  }
  Values solution;
  for (const Values& row : system) solution.push_back(row.back());
  return solution;
}

/// The minimiser with the constraints held as the base-3 digits of `choice` say, if it is feasible.
std::optional<Values> feasible_minimiser(const DenseQp& qp, int choice) {
  // The unknowns are the n variables and then one multiplier per constraint. Digit 0 leaves a
  // constraint out, 1 holds it at its lower end and 2 at its upper end, lowest digit first: choice
  // 5 = 2 + 1·3 holds constraint 0 at its upper end and constraint 1 at its lower end.
  const Index count = qp.m() + qp.n();
  Rows system(qp.n() + count, Values(qp.n() + count + 1));
  // Stationarity: Hx plus the held normals times their multipliers equals −g.
  for (Index j = 0; j < qp.n(); ++j) {
    std::ranges::copy(qp.H[j], system[j].begin());
    system[j].back() = -qp.g[j];
  }
  for (Index k = 0; k < count; ++k, choice /= 3) {
    Values& row = system[qp.n() + k];
    if (choice % 3 == 0) {
      // A constraint left out keeps its unknown, so this row sets the multiplier to 0 and the
      // system stays square.
      row[qp.n() + k] = 1;
      continue;
    }
    row.back() = choice % 3 == 1 ? qp.range(k).lower : qp.range(k).upper;
    if (std::isinf(row.back())) return std::nullopt;
    // The normal fills the constraint's row and, transposed, the column of its multiplier in the
    // stationarity rows.
    for (Index j = 0; j < qp.n(); ++j) row[j] = system[j][qp.n() + k] = qp.normal(k)[j];
  }
  auto x = eliminate(system);
  if (!x) return std::nullopt;
  x->resize(qp.n());
  // The signs of the multipliers go unchecked. A point with a wrong sign is still feasible, so it
  // cannot beat the optimum when the enumeration compares objectives.
  for (Index k = 0; k < count; ++k) {
    const double value = blas1::dot(qp.normal(k), *x);
    if (value < qp.range(k).lower - 1e-9 || value > qp.range(k).upper + 1e-9) return std::nullopt;
  }
  return x;
}

double objective(const DenseQp& qp, const Values& x) {
  double sum = 0;
  for (Index j = 0; j < qp.n(); ++j) sum += x[j] * (qp.g[j] + blas1::dot(qp.H[j], x) / 2);
  return sum;
}

Values solution_by_enumeration(const DenseQp& qp) {
  std::optional<Values> best;
  // There are 3^(m+n) choices, at most 3⁷ = 2187 for the 3 rows and 4 variables that random_qp can
  // reach.
  for (int choice = 0; choice < std::pow(3, qp.m() + qp.n()); ++choice) {
    const auto x = feasible_minimiser(qp, choice);
    if (x && (!best || objective(qp, *x) < objective(qp, *best))) best = x;
  }
  // Throws if no choice gave a feasible point, so this is only for problems known to have a
  // solution.
  return best.value();
}

/// Checks the point, and the multipliers by the optimality conditions.
void expect_solution(const DenseQp& qp, const OrQpError<ActiveSetQpResult>& answer,
                     const Values& x) {
  // A fatal failure returns from this helper alone. Callers that dereference the answer afterwards
  // wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(to_string(answer->status), "optimal");
  EXPECT_NEAR(answer->objective, objective(qp, x), 1e-7);
  Values residual = qp.g;
  for (Index j = 0; j < qp.n(); ++j) {
    EXPECT_NEAR(answer->x[j], x[j], 1e-7);
    residual[j] += blas1::dot(qp.H[j], x);
  }
  for (Index k = 0; k < qp.m() + qp.n(); ++k) {
    // Bound multipliers have the opposite sign to row multipliers: Hx + g + Aᵀy − z = 0. For x²/2
    // + x with x ≥ 0 the gradient at 0 is 1, so z = 1, the multiplier here is −1, and the lower
    // end must be the one that is met.
    const double multiplier = k < qp.m() ? answer->y[k] : -answer->z[k - qp.m()];
    blas1::axpy(multiplier, qp.normal(k), residual);
    // A vanishing multiplier does not tell whether its constraint is met with equality. Its term
    // is already in the residual.
    if (std::abs(multiplier) < 1e-8) continue;
    const double bound = multiplier < 0 ? qp.range(k).lower : qp.range(k).upper;
    EXPECT_NEAR(blas1::dot(qp.normal(k), x), bound, 1e-7);
    EXPECT_NE(answer->working_set[k], Inactive);
  }
  EXPECT_LT(base::norm_inf(residual), 1e-6);
}

/// A strictly convex problem around the feasible point that it answers in `inside`.
DenseQp random_qp(std::mt19937& random, Values& inside) {
  // Multiples of 0.002 from −2 to 2. The language fixes the output of the generator but not that
  // of its distributions, so plain arithmetic gives the same problems with any standard library.
  const auto number = [&] { return random() % 2001 / 500.0 - 2; };
  const Index n = 2 + random() % 3;
  const Index m = random() % 4;
  const auto vector = [&] {
    Values v(n);
    std::ranges::generate(v, number);
    return v;
  };
  DenseQp qp{Rows(n, Values(n)), vector()};
  // Each pass adds vvᵀ/n, which is positive semidefinite, and 0.5 on one diagonal entry. H ends up
  // positive definite, so the minimiser is unique and can be compared entry by entry.
  for (Index i = 0; i < n; ++i) {
    const Values v = vector();
    for (Index j = 0; j < n; ++j) blas1::axpy(v[j] / n, v, qp.H[j]);
    qp.H[i][i] += 0.5;
  }
  inside = vector();
  Index equalities = 0;
  const auto range_around = [&](double value) -> Range {
    const auto kind = random() % 5;
    // Kind 0 gives an equality for its first n − 1 draws and {−∞, value + 0.5} after that. Kind 1
    // is free, kind 3 has only a lower end, and kinds 2 and 4 have both ends. The value lies in
    // the range in each case, which keeps `inside` feasible.
    if (kind == 0 && ++equalities < n) return {value, value};
    return {kind <= 1 ? -kInf : value - std::abs(number()), kind % 2 == 0 ? value + 0.5 : kInf};
  };
  for (Index i = 0; i < m; ++i) {
    qp.A.push_back(vector());
    qp.rows.push_back(range_around(blas1::dot(qp.A[i], inside)));
  }
  for (Index j = 0; j < n; ++j) qp.bounds.push_back(range_around(inside[j]));
  return qp;
}

TEST(ActiveSetQp, MatchesEnumerationOfActiveSetsFromEveryKindOfStart) {
  const std::vector<ActiveSetQpOptions> variants = {
      {},
      {.anti_cycling = AntiCycling::Bland},
      {.use_schur = true},
      {.schur_max_border = 4, .anti_cycling = AntiCycling::None, .use_schur = true}};
  std::mt19937 random(1);
  for (int sample = 0; sample < 200; ++sample) {
    Values inside;
    const DenseQp qp = random_qp(random, inside);
    const Values x = solution_by_enumeration(qp);
    // One Posed serves the four variants and their restarts, so state left in its KKT solver by an
    // earlier solve could show up as a wrong answer.
    Posed posed(qp);
    for (const ActiveSetQpOptions& options : variants) {
      SCOPED_TRACE(base::format("sample {}, variant {}", sample, &options - variants.data()));
      const auto cold = posed.cold(options);
      ASSERT_NO_FATAL_FAILURE(expect_solution(qp, cold, x));

      const auto again = posed.from(cold->working_set, options);
      ASSERT_NO_FATAL_FAILURE(expect_solution(qp, again, x));
      // The set handed back is already optimal, so a restart from it has nothing to add or drop.
      EXPECT_EQ(again->working_set_changes, 0);

      const QpWarmStart start = start_at(posed.problem(), inside, options.feas_tol);
      const auto warm = solve_warm(posed.kkt, posed.problem(), start, options);
      ASSERT_NO_FATAL_FAILURE(expect_solution(qp, warm, x));
      // The start is feasible, so no constraint has to be relaxed.
      EXPECT_FALSE(warm->elastic);
      EXPECT_EQ(warm->schur_count, options.use_schur ? warm->working_set_changes : 0);

      WorkingSet guess = start.working_set;
      // The codes are drawn without regard to the ranges, so a guess can name an infinite bound or
      // hold too many constraints at once.
      for (Index k = 0; k < qp.m() + qp.n(); ++k) guess[k] = ActiveStatus(random() % 4);
      expect_solution(qp, posed.from(guess, options), x);
    }
  }
}

const Rows kIdentity = {{1, 0}, {0, 1}};
const Rows kZero = {{0, 0}, {0, 0}};

TEST(ActiveSetQp, SolvesDegenerateProblems) {
  const Range above_zero{0, kInf};
  const Range below_zero{-kInf, 0};
  // In turn: a row and its double, the same row twice, a row and a bound that meet at x₀ = 1,
  // three inequalities through one point, a row of zeros, and a problem without variables whose
  // empty row has the value 0.
  const std::vector<std::pair<DenseQp, Values>> cases = {
      {{kIdentity, {0, 0}, {{1, 1}, {2, 2}}, {{2, 2}, {4, 4}}}, {1, 1}},
      {{kIdentity, {0, 0}, {{1, 1}, {1, 1}}, {{2, 2}, {2, 2}}, {{1.5, 9}}}, {1.5, 0.5}},
      {{kIdentity, {0, -1}, {{1, 0}}, {{1, 1}}, {{1, 9}}}, {1, 1}},
      {{kIdentity, {0, 0}, {{1, 1}, {1, 2}, {2, 1}}, {{2, kInf}, {3, kInf}, {3, kInf}}}, {1, 1}},
      {{kIdentity, {1, 1}, {{0, 0}, {1, 1}}, {{0, 0}, above_zero}, {above_zero, above_zero}},
       {0, 0}},
      {{{}, {}, {{}}, {{-1, 1}}}, {}},
      // The textbook linear program on which the largest-multiplier rule cycles.
      {{Rows(4, Values(4)),
        {-0.75, 150, -0.02, 6},
        {{0.25, -60, -0.04, 9}, {0.5, -90, -0.02, 3}},
        {below_zero, below_zero},
        {above_zero, above_zero, {0, 1}, above_zero}},
       {0.04, 0, 1, 0}},
  };
  for (const auto& [qp, x] : cases) {
    SCOPED_TRACE(::testing::PrintToString(qp.A));
    BackendScript script;
    // The braces of a WorkingSet take the bounds first and the constraints second, unlike the
    // index k of the helpers.
    const WorkingSet everything{std::vector(qp.n(), AtLower), std::vector(qp.m(), AtLower)};
    expect_solution(qp, Posed(qp).cold(), x);
    expect_solution(qp, Posed(qp).from(everything), x);
    expect_solution(qp, Posed(qp, std::make_unique<ScriptedBackend>(script)).from(everything), x);
  }
}

// Rounding leaves such a KKT matrix a tiny pivot of either sign in place of its zero one.
TEST(ActiveSetQp, ARowThatCombinesOthersChangesNothingUnlessItContradictsThem) {
  std::mt19937 random(2);
  for (int sample = 0; sample < 300; ++sample) {
    SCOPED_TRACE(sample);
    Values inside;
    DenseQp qp = random_qp(random, inside);
    // There must be a row to combine, and fewer rows than variables so that the equalities leave x
    // some freedom.
    if (qp.m() == 0 || qp.m() >= qp.n()) continue;
    if (sample % 2 == 0) qp.bounds.clear();
    Values combination(qp.n());
    // With two rows the combination is 0.3·A₀ + 1.3·A₁, so its value at `inside` is implied by the
    // equalities set here.
    for (Index i = 0; i < qp.m(); ++i) {
      qp.rows[i].lower = qp.rows[i].upper = blas1::dot(qp.A[i], inside);
      blas1::axpy(0.3 + i, qp.A[i], combination);
    }
    // Enumerated before the extra row goes in, since that row must leave the solution as it is.
    const Values x = solution_by_enumeration(qp);
    const double value = blas1::dot(combination, inside);
    qp.A.push_back(combination);
    qp.rows.push_back({value, value});
    expect_solution(qp, Posed(qp).cold(), x);
    qp.rows.back() = {value + 1, value + 1};
    EXPECT_EQ(to_string(Posed(qp).cold()->status), "infeasible");
  }
}

TEST(ActiveSetQp, ReportsWhyThereIsNoOptimum) {
  struct Case {
    DenseQp qp;
    const char* status;
    bool elastic;
    Index max_iter = 200;
  };
  // The last case has a row that admits the origin but not (5, 5), the minimiser without it, and
  // it stops with the elastic flag set.
  const std::vector<Case> cases = {
      {{kIdentity, {0, 0}, {{1, 0}, {1, 0}}, {{1, kInf}, {-kInf, 0}}}, "infeasible", true},
      {{kIdentity, {0, 0}, {{1, 1}, {1, 1}}, {{1, 1}, {2, 2}}}, "infeasible", true},
      {{kIdentity, {0, 0}, {{1, 1}}, {{3, 3}}, {{0, 1}, {0, 1}}}, "infeasible", true},
      {{kZero, {1, -2}}, "unbounded", false},
      {{kZero, {-1, 0}, {{1, -1}}, {{0, kInf}}}, "unbounded", false},
      {{kZero, {1, -10}, {{1, 0}}, {{1, kInf}}}, "unbounded", true},
      {{kIdentity, {-5, -5}, {}, {}, {{-1, 1}, {-1, 1}}}, "max-iter", false, 2},
      {{kIdentity, {0, 0}, {{1, 1}}, {{1, kInf}}}, "max-iter", true, 0},
      {{kIdentity, {-5, -5}, {{1, 1}}, {{-kInf, 1}}}, "max-iter", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    const auto answer = Posed(c.qp).cold({.max_iter = c.max_iter});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(to_string(answer->status), c.status);
    EXPECT_EQ(answer->elastic, c.elastic);
    // Compares two truth values, so an infinite objective without the Unbounded status fails, and
    // so does the reverse.
    EXPECT_EQ(answer->objective == -kInf, answer->status == QpStatus::Unbounded);
  }
}

TEST(ActiveSetQp, EnforcesAnEqualityThatLeftTheWorkingSet) {
  // Along x₀ = x₁ = t the objective is t² − 2t, least at t = 1. Without the row the minimiser is
  // (2, 0), so the solver has to take up the equality that the start marks inactive.
  const DenseQp qp{kIdentity, {-2, 0}, {{1, -1}}, {{0, 0}}};
  Posed posed(qp);
  const QpWarmStart start{{0, 0}, WorkingSet::all_inactive(2, 1)};
  const auto answer = solve_warm(posed.kkt, posed.problem(), start, {});
  ASSERT_NO_FATAL_FAILURE(expect_solution(qp, answer, {1, 1}));
  EXPECT_FALSE(answer->elastic);
  EXPECT_EQ(answer->working_set.constraints[0], Equality);
}

TEST(ActiveSetQp, CorrectsCodesThatDoNotFitTheBounds) {
  for (const Range range : {Range{0, 2}, Range{0, kInf}, Range{-kInf, 2}}) {
    // x² − 2x is least at x = 1, strictly inside the three ranges, so none of the codes tried here
    // describes the solution.
    const DenseQp qp{{{2}}, {-2}, {}, {}, {range}};
    for (const ActiveStatus code : {AtLower, AtUpper, Fixed}) {
      Posed posed(qp);
      expect_solution(qp, posed.from({{code}, {}}), {1});
      expect_solution(qp, solve_warm(posed.kkt, posed.problem(), {{{1}, {{code}, {}}}}, {}), {1});
    }
  }
}

TEST(ActiveSetQp, RejectsMalformedInputBeforeAnyWork) {
  Posed posed({kIdentity, {0, 0}, {{1, 1}}, {{0, 1}}});
  EXPECT_EQ(posed.from({{Inactive}, {}}).error().message, "bounds.len() = 1 but problem n = 2");
  EXPECT_EQ(solve_warm(posed.kkt, posed.problem(), {{{0}, WorkingSet::all_inactive(2, 1)}}, {})
                .error()
                .message,
            "ws.x.len() = 1 but n = 2");
  posed.bl[0] = 2.5;
  // The empty guess has the wrong size too, yet the crossed row is what gets reported.
  EXPECT_EQ(posed.from({}).error().message, "constraint row 0: bl = 2.5 > bu = 1");
  posed.xu.pop_back();
  // The row is still crossed here, so the check of the lengths comes before that of the values.
  EXPECT_EQ(posed.cold().error().message, "xl.len() = 2, xu.len() = 1, but n = 2");
}

TEST(ActiveSetQp, FactorsAnUnchangedWorkingSetOnce) {
  // The backend counts into this object, so it is declared first and outlives the Posed.
  BackendScript script;
  const DenseQp qp{kIdentity, {1, -1}, {}, {}, {{0, kInf}}};
  Posed posed(qp, std::make_unique<ScriptedBackend>(script));
  // The guess is already the optimal set: at (0, 1) the gradient is (1, 0), which the lower bound
  // of x₀ balances.
  expect_solution(qp, posed.from({{AtLower, Inactive}, {}}), {0, 1});
  EXPECT_EQ(script.factorizations, 1);
}

TEST(InertiaControl, TakesTheFirstShiftThatSufficesAndAddsItOnce) {
  QpKktSolver kkt(std::make_unique<OrvexSymSolver>());
  // Both triplets address entry (1, 1) and sum to −0.5. A shift of 1 added once gives 0.5 and x₀ =
  // 2; added to both copies it would give 1.5 and x₀ = 2/3. The second variable has no entry, so
  // the shift alone yields x₁ = 1.
  const KktTriplet repeated_diagonal{{1, 1}, {1, 1}, {-0.25, -0.25}, 2};
  Values rhs = {1, 1};
  EXPECT_NEAR(*kkt.solve_with_inertia_control(repeated_diagonal, rhs, 0, 2, {}), 1.0, 1e-12);
  EXPECT_NEAR(rhs[0], 2.0, 1e-12);
  EXPECT_NEAR(rhs[1], 1.0, 1e-12);

  const auto exhausted =
      kkt.solve_with_inertia_control({{1}, {1}, {-5}, 2}, rhs, 0, 2, {.inertia_max_shifts = 5});
  // The final shift of 1 still leaves −5 + 1 = −4, which is negative.
  EXPECT_TRUE(exhausted.error().inertia_defect);
  EXPECT_TRUE(exhausted.error().message.starts_with(
      "inertia control exhausted 5 shifts (final δ = 1.000)"));
  // The failed call also ends the use of the factor from the successful solve above.
  EXPECT_EQ(kkt.resolve(rhs).error().message,
            "resolve called before a successful factorize_and_solve");
}

TEST(InertiaControl, DoesNotRetryOtherFailures) {
  const std::vector<std::pair<BackendScript, std::string>> cases = {
      {{.answers = {SymSolverStatus::FatalError}}, "backend reported fatal error"},
      {{.solution_factor = base::kNaN}, "KKT solution is not finite"},
      {{.format = MatrixFormat::CsrFormat1Offset},
       "backend requires CsrFormat1Offset but tarsel-qp emits TripletFormat"},
  };
  // Takes a copy of the script, because the table is const and the backend updates the counter.
  for (auto [script, message] : cases) {
    const auto answer =
        Posed({kIdentity, {1, 1}}, std::make_unique<ScriptedBackend>(script)).cold();
    EXPECT_EQ(answer.error().kind, QpError::Kind::LinearSolverFailure);
    EXPECT_EQ(answer.error().message, message);
    EXPECT_LE(script.factorizations, 1);
  }
}

TEST(RatioTest, TheExpandingRulePrefersPivotsAndAlwaysMoves) {
  // The three candidates tie at a ratio of 0. The first rule takes the first in the list. The
  // expanding rule prefers the larger last field, 2 over 1, and then the lower constraint, 2 over
  // 5; its step is 1e-10 / 2 = 5e-11 rather than 0.
  const std::vector<RatioCandidate> tie = {
      {7, AtLower, 0, 1}, {5, AtUpper, 0, 2}, {2, AtLower, 0, 2}};
  EXPECT_EQ(first_minimum_ratio_test(tie).blocking->constraint, 7);
  EXPECT_EQ(first_minimum_ratio_test(tie).alpha, 0.0);
  EXPECT_EQ(expanding_ratio_test(tie, 1e-10, 1e-9).blocking->constraint, 2);
  EXPECT_EQ(expanding_ratio_test(tie, 1e-10, 1e-9).alpha, 5e-11);
  EXPECT_FALSE(expanding_ratio_test({{{0, AtLower, 1, 1}}}, 1e-10, 1e-9).blocking);
}

}  // namespace
}  // namespace tarsel::qp
