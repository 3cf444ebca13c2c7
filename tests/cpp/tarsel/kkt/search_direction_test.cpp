/*
 * Checks search directions against a dense Newton system that is assembled independently from the
 * same small model. A Model becomes an NLP through ModelNlp, SolverRun joins it to the solver
 * stack and a scripted backend, and NewtonSystem supplies the matrix and right-hand side for
 * measuring a step's error. The reference takes mu and the shifts from the run's data, so it has
 * to be built after the search whose step it judges. The remaining tests script the backend's
 * statuses, inertia counts or accuracy and watch the notes, shifts and solve counts that follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "tarsel/kkt/dense_reference.h"
#include "tarsel/kkt/pd_full_space_solver.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel::testing {
namespace {

using enum SymSolverStatus;
using ::testing::HasSubstr;

struct Bounds {
  // Zero-based indices into x or J_d·x, each paired with the entry of `values` at the same place.
  std::vector<Index> positions;
  Numbers values;
};

/// min ½·xᵀ·W·x subject to J_c·x = 0 and bounds on x and on J_d·x, with a primal-dual point.
struct Model {
  Rows w;
  Rows j_c;
  Rows j_d;
  std::array<Bounds, 4> bounds;  ///< x_L, x_U, d_L, d_U.
  // One flat vector: x, s, y_c, y_d, then the multipliers of the four bound groups in the order of
  // `bounds`. Its length fixes the size of the Newton system, so it must agree with the other
  // fields.
  Numbers point;
};

// Covers variables and inequality rows with one bound as well as with two. The point has 3 + 2 + 1
// + 2 entries for x, s, y_c and y_d, and 2 + 2 + 2 + 1 bound multipliers, 15 in all. It lies
// strictly inside the bounds with positive bound multipliers, so every slack is positive.
const Model kEveryBound{{{4, 1, 0}, {1, 3, 0}, {0, 0, 2}},
                        {{1, 1, 1}},
                        {{1, 0, -2}, {0, 3, 1}},
                        {{{{0, 1}, {-1, 0}}, {{1, 2}, {5, 4}}, {{0, 1}, {-3, 1}}, {{1}, {9}}}},
                        {0.5, 2, 1, -2, 6, 0.7, -0.4, 0.3, 1, 2, 0.5, 3, 1.5, 0.2, 0.8}};

// Objective and constraints are a quadratic form and linear maps, so the derivative matrices are
// constant and each call returns the same object. The Jacobians take their column count from w_,
// since a model without constraints has no rows to read it from; w_ must therefore stay declared
// before them.
class ModelNlp final : public VozizNlp {
 public:
  explicit ModelNlp(const Model& model)
      : w_(symmetric_matrix(model.w)),
        j_c_(general_matrix(model.j_c, w_->dim())),
        j_d_(general_matrix(model.j_d, w_->dim())) {
    for (std::size_t k = 0; k < 4; ++k) {
      bounds_[k] = shared_vector(model.bounds[k].values);
      expansions_[k] = std::make_shared<ExpansionMatrix>(
          ExpansionMatrixSpace(k < 2 ? n_x() : n_d(), model.bounds[k].positions));
    }
  }

  Index n_x() const override { return w_->dim(); }
  Index n_c() const override { return j_c_->n_rows(); }
  Index n_d() const override { return j_d_->n_rows(); }
  double eval_f(const Vector& x) override { return product(*w_, x)->dot(x) / 2; }
  SharedVector eval_grad_f(const Vector& x) override { return product(*w_, x); }
  SharedVector eval_c(const Vector& x) override { return product(*j_c_, x); }
  SharedVector eval_d(const Vector& x) override { return product(*j_d_, x); }
  SharedMatrix eval_jac_c(const Vector&) override { return j_c_; }
  SharedMatrix eval_jac_d(const Vector&) override { return j_d_; }
  SharedSymMatrix eval_h(const Vector&, double, const Vector&, const Vector&) override {
    return w_;
  }
  const Vector& x_l() const override { return *bounds_[0]; }
  const Vector& x_u() const override { return *bounds_[1]; }
  const Vector& d_l() const override { return *bounds_[2]; }
  const Vector& d_u() const override { return *bounds_[3]; }
  const Matrix& px_l() const override { return *expansions_[0]; }
  const Matrix& px_u() const override { return *expansions_[1]; }
  const Matrix& pd_l() const override { return *expansions_[2]; }
  const Matrix& pd_u() const override { return *expansions_[3]; }

 private:
  // Computes matrix·x into a new vector, so results of separate evaluations never share storage.
  static SharedVector product(const Matrix& matrix, const Vector& x) {
    auto result = std::make_shared<DenseVector>(matrix.n_rows());
    matrix.mult_vector(1.0, x, 0.0, *result);
    return result;
  }

  SharedSymMatrix w_;
  SharedMatrix j_c_;
  SharedMatrix j_d_;
  std::array<SharedVector, 4> bounds_;
  std::array<SharedMatrix, 4> expansions_;
};

// Uses the block order of Model::point, which lets a step be multiplied directly by the dense
// reference matrix.
Numbers flat(const PdVectorView& vector) {
  Numbers values(vector.dim());
  read_flat(vector, values);
  return values;
}

/// The eight-block Newton system of a model, written out entry by entry.
struct NewtonSystem {
  // With nonzero `shifts`, delta_x serves the s block too and delta_c the y_d block, so the
  // reference holds only while delta_s equals delta_x and delta_d equals delta_c.
  NewtonSystem(const Model& model, double mu, const PdPerturbation& shifts = {})
      : matrix(model.point.size(), Numbers(model.point.size())), rhs(model.point.size()) {
    const std::size_t s = model.w.size();
    const std::size_t y_c = s + model.j_d.size();
    const std::size_t y_d = y_c + model.j_c.size();
    first_bound = y_d + model.j_d.size();
    add_block(matrix, 0, 0, model.w);
    add_mirrored(matrix, y_c, 0, model.j_c);
    add_mirrored(matrix, y_d, 0, model.j_d);
    // The y_d rows state J_d·x − s = 0; the mirrored entry puts −y_d into the stationarity of s.
    add_mirrored(matrix, y_d, s, diagonal(Numbers(model.j_d.size(), -1.0)));

    std::size_t row = first_bound;
    for (std::size_t k = 0; k < 4; ++k) {
      // Groups 0 and 2 are lower bounds and 1 and 3 upper ones; the sign makes the slack positive
      // on the inner side of either. For the first bound of kEveryBound, 0.5 ≥ −1 with multiplier
      // 1, the slack is 1.5 and the row reads 1·dx + 1.5·dz = mu − 1.5.
      const double sign = k % 2 == 0 ? 1.0 : -1.0;
      for (std::size_t i = 0; i < model.bounds[k].values.size(); ++i, ++row) {
        const std::size_t variable = (k < 2 ? 0 : s) + model.bounds[k].positions[i];
        const double slack = sign * (model.point[variable] - model.bounds[k].values[i]);
        matrix[variable][row] = -sign;
        matrix[row][variable] = sign * model.point[row];
        matrix[row][row] = slack;
        rhs[row] = mu - slack * model.point[row];
        // The damping of one-sided bounds; that of a pair cancels.
        rhs[variable] -= sign * 1e-5 * mu;
      }
    }
    // The conditions of the first four blocks are linear.
    for (std::size_t i = 0; i < first_bound; ++i) {
      // The residual must be taken before the shift goes onto the diagonal: shifts alter the
      // matrix of the step but not the conditions it aims at. The bound columns have to be filled
      // by now too, because the multipliers enter stationarity through them.
      for (std::size_t j = 0; j < rhs.size(); ++j) rhs[i] -= matrix[i][j] * model.point[j];
      matrix[i][i] += i < y_c ? shifts.delta_x : -shifts.delta_c;
    }
  }

  double error(const PdVectorView& step) const { return residual(matrix, flat(step), rhs); }

  Rows matrix;
  Numbers rhs;
  std::size_t first_bound;
};

/// The objects of a run, at the point of a model.
struct SolverRun {
  // Members are built in declaration order: cq refers to data and nlp, the solver's backend to
  // script, and the calculator to the solver, so each must follow what it uses. The iterate is set
  // before the Hessian is requested from cq.
  explicit SolverRun(const Model& problem, bool mehrotra = false)
      : model(problem), nlp(problem), calculator(solver, mehrotra) {
    move_to(problem.point);
    data.w = cq.curr_exact_hessian();
  }

  IterateBlocks blocks(const Numbers& values) const {
    IterateBlocks result = IteratesVector::without_values(nlp).make_new();
    write_flat(result, values);
    return result;
  }
  // Changes the reference model and the solver's iterate together; setting only one would compare
  // a step with the system of another point.
  void move_to(const Numbers& point) {
    model.point = point;
    data.curr = IteratesVector::from_blocks(blocks(point));
  }
  bool search() { return calculator.compute_search_direction(data, cq, nlp); }
  // Uses the current mu and the shifts left by the last search, so it describes that search's
  // system only until either changes.
  NewtonSystem newton() const { return {model, data.mu, data.perturbation}; }

  Model model;
  ModelNlp nlp;
  VozizData data;
  VozizCalculatedQuantities cq{data, nlp};
  BackendScript script;
  PdFullSpaceSolver solver{standard_solver(script)};
  PdSearchDirCalc calculator;
};

TEST(SearchDirection, SatisfiesTheEightBlockSystemAtSuccessiveIterates) {
  Model indefinite = kEveryBound;
  indefinite.w[0][0] = -60;
  // Both constraint rows are x0 + 2·x1, so the Jacobian loses rank and a constraint shift is
  // needed although the Hessian is positive definite.
  const Model duplicated_rows{{{2, 0}, {0, 2}}, {{1, 2}, {1, 2}}, {}, {}, {1, 1, 0.5, 0.5}};
  const struct {
    Model model;
    bool shifts_hessian;
    bool shifts_constraints;
  } cases[] = {
      {kEveryBound, false, false}, {indefinite, true, false}, {duplicated_rows, false, true}};
  for (const auto& test : cases) {
    SolverRun run(test.model);
    for (int iteration = 0; iteration < 2; ++iteration) {
      ASSERT_TRUE(run.search());
      EXPECT_EQ(run.data.perturbation.delta_x > 0, test.shifts_hessian);
      EXPECT_EQ(run.data.perturbation.delta_c > 0, test.shifts_constraints);
      EXPECT_LT(run.newton().error(*run.data.delta), 1e-10);
      Numbers point = run.model.point;
      // Scaling by 0.9 keeps kEveryBound strictly feasible, for example 6 becomes 5.4 between the
      // bounds 1 and 9, and keeps bound multipliers positive.
      for (double& entry : point) entry *= 0.9;
      run.move_to(point);
    }
    // Two iterates share one sparsity pattern, so the backend must receive its structure just
    // once.
    EXPECT_EQ(run.script.structures, 1);
  }
}

TEST(SearchDirection, ShiftsANegativeDefiniteHessianUntilItIsPositive) {
  const ScopedEnvironment variable("TARSEL_DBG_PERT", "1");
  const CapturedLog log;
  SolverRun run({{{-1, 0}, {0, -1}}, {}, {}, {}, {1, 2}});
  ASSERT_TRUE(run.search());
  // The Hessian is −I, so the shifts 0, 1e-4 and 1e-2 leave it negative definite and 1 makes it
  // exactly zero. Only the fifth attempt, with 100, is accepted.
  EXPECT_EQ(run.script.factorizations, 5);
  for (const std::string rejected : {"0.00e0", "1.00e-4", "1.00e-2", "1.00e0"}) {
    EXPECT_THAT(log.text(), HasSubstr("dx_curr=" + rejected));
  }
  EXPECT_DOUBLE_EQ(run.data.perturbation.delta_x, 100);
  EXPECT_LT(run.newton().error(*run.data.delta), 1e-10);
}

TEST(SearchDirection, AllDirectionsOfAnIterateShareOneFactorization) {
  SolverRun run(kEveryBound, /*mehrotra=*/true);
  ASSERT_TRUE(run.search());  // There is no predictor yet to correct.
  EXPECT_LT(run.newton().error(*run.data.delta), 1e-10);

  ASSERT_TRUE(run.calculator.compute_affine_direction(run.data, run.cq, run.nlp));
  ASSERT_TRUE(run.calculator.compute_centering_direction(run.data, run.cq, run.nlp));
  IterateBlocks combined = run.data.delta_aff->copy();
  combined.axpy(0.3, *run.data.delta_cen);
  // At mu = 0 the damping vanishes as well, so the affine step must solve the plain system.
  EXPECT_LT(NewtonSystem(run.model, 0.0).error(*run.data.delta_aff), 1e-10);
  // The right-hand side is linear in mu, so adding 0.3 centering steps must equal solving with mu
  // at 0.3 times the average complementarity.
  EXPECT_LT(NewtonSystem(run.model, 0.3 * run.cq.curr_avrg_compl()).error(combined), 1e-10);

  NewtonSystem corrector = run.newton();
  const Numbers affine = flat(*run.data.delta_aff);
  for (std::size_t row = corrector.first_bound; row < affine.size(); ++row) {
    for (std::size_t j = 0; j < corrector.first_bound; ++j) {
      // Column `row` has one nonzero above first_bound, −1 for a lower bound and +1 for an upper
      // one. The sum therefore subtracts the product of the affine slack change and the affine
      // multiplier change, the second-order term that linearized complementarity drops.
      corrector.rhs[row] += corrector.matrix[j][row] * affine[j] * affine[row];
    }
  }
  ASSERT_TRUE(run.search());
  EXPECT_LT(corrector.error(*run.data.delta), 1e-10);

  for (const int method : {0, 1}) {
    NewtonSystem correction = run.newton();
    // Rows 0 to 4 are the stationarity of x and s. Method 1 scales them by the 0.5 passed in,
    // while method 0 leaves them alone; in both, rows 5 to 7 take the negated constraint values 7,
    // 8 and 9.
    for (std::size_t i = 0; i < 5 && method == 1; ++i) correction.rhs[i] *= 0.5;
    std::ranges::copy(Numbers{-7, -8, -9}, correction.rhs.begin() + 5);
    const auto step = run.calculator.compute_soc_step(
        run.data, run.cq, run.nlp, *shared_vector({7}), *shared_vector({8, 9}), 0.5, method);
    EXPECT_LT(correction.error(step.value()), 1e-10);
  }
  EXPECT_EQ(run.script.factorizations, 1);
}

TEST(SearchDirection, ANonFiniteOneIsAFailureThatLeavesNoTrace) {
  SolverRun run(kEveryBound);
  ASSERT_TRUE(run.search());
  const Numbers before = flat(*run.data.delta);
  // The scripted factor turns the backend's answers into NaN, so the failure comes from the values
  // rather than from a status. The previous delta must survive it and delta_aff must stay unset.
  run.script.solution_factor = NAN;
  EXPECT_FALSE(run.search());
  EXPECT_FALSE(run.calculator.compute_affine_direction(run.data, run.cq, run.nlp));
  EXPECT_EQ(flat(*run.data.delta), before);
  EXPECT_FALSE(run.data.delta_aff);

  run.script.solution_factor = 1.0;
  ASSERT_TRUE(run.search());
  EXPECT_LT(run.newton().error(*run.data.delta), 1e-10);
}

// The model has 1 + 2 constraint rows, so three negative eigenvalues are expected. A wrong inertia
// with three or more reported leads to a Hessian shift. With only two, better quality is tried
// first where available, and otherwise the matrix is treated as singular and the constraints are
// shifted.
TEST(PdFullSpaceSolver, ReactsToEachAnswerOfTheFactorization) {
  const struct {
    std::deque<SymSolverStatus> answers;
    Index negative;
    bool can_increase_quality;
    const char* notes;
    bool shifts_hessian;
    bool shifts_constraints;
  } cases[] = {
      {{WrongInertia}, 4, true, "Nhj ", true, false},
      {{WrongInertia}, 3, true, "Nhj ", true, false},
      {{WrongInertia}, 2, true, "q", false, false},
      {{WrongInertia}, 2, false, "a", false, true},
      {{WrongInertia, WrongInertia}, 2, true, "qa", false, true},
      {{Singular, Singular, Singular}, 3, true, "", true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.notes);
    SolverRun run(kEveryBound);
    run.script.answers = test.answers;
    run.script.reported_neg_evals = test.negative;
    run.script.can_increase_quality = test.can_increase_quality;
    ASSERT_TRUE(run.search());
    EXPECT_EQ(run.data.info_string, test.notes);
    EXPECT_EQ(run.data.perturbation.delta_x > 0, test.shifts_hessian);
    EXPECT_EQ(run.data.perturbation.delta_c > 0, test.shifts_constraints);
    EXPECT_LT(run.newton().error(*run.data.delta), 1e-10);
  }
}

TEST(PdFullSpaceSolver, GivesUpOnABackendThatNeverSucceeds) {
  for (const SymSolverStatus answer : {Singular, WrongInertia, CallAgain, FatalError}) {
    SolverRun run(kEveryBound);
    // A thousand answers outlast the bound of 40 below, so the backend cannot drift into a success
    // while the solver is still within its limit.
    run.script.answers.assign(1000, answer);
    EXPECT_FALSE(run.search());
    EXPECT_LT(run.script.factorizations, 40);
  }
}

TEST(PdFullSpaceSolver, CallsAgainAtMostTenTimes) {
  struct Insatiable final : AugSystemSolver {
    bool provides_inertia() const override { return true; }
    Index number_of_neg_evals() const override { return 0; }
    bool increase_quality() override { return false; }
    SymSolverStatus last_status() const override { return CallAgain; }
    SymSolverStatus solve(const AugSystem&, const AugRhs&, const AugSolution&, bool,
                          Index) override {
      // The switch to FatalError ends a solver that lacks a limit of its own, so the test would
      // then fail on the count instead of hanging.
      return ++calls < 1000 ? CallAgain : FatalError;
    }
    int calls = 0;
  };
  SolverRun run(kEveryBound);
  PdFullSpaceSolver solver(std::make_unique<Insatiable>());
  EXPECT_FALSE(PdSearchDirCalc(solver).compute_search_direction(run.data, run.cq, run.nlp));
  EXPECT_EQ(static_cast<Insatiable&>(solver.aug_solver()).calls, 10);
}

TEST(PdFullSpaceSolver, FallsBackWhenRefinementStalls) {
  // A backend that answers factor·K⁻¹·r leaves the share 1 − factor of the error after each step.
  const struct {
    double solution_factor;
    bool can_increase_quality;
    const char* notes;
    int solves;
  } cases[] = {
      {1.0, false, "", 2},    {0.999, false, "", 4},      {0.75, false, "S", 12},
      {0.75, true, "qS", 24}, {0.1, false, "sNhj L", 24}, {0.0, true, "qsNhj L", 9},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.solution_factor);
    SolverRun run(kEveryBound);
    run.script.solution_factor = test.solution_factor;
    run.script.can_increase_quality = test.can_increase_quality;
    ASSERT_TRUE(run.search());
    EXPECT_EQ(run.data.info_string, test.notes);
    EXPECT_EQ(run.script.factorizations + run.script.back_solves, test.solves);
  }
}

TEST(PdFullSpaceSolver, ForgetsAFactorWhoseReplacementFailed) {
  SolverRun run(kEveryBound);
  run.script.solution_factor = 0.0;
  // The zero solution factor makes refinement stall, which forces a second factorization, and that
  // one fails.
  run.script.answers = {Success, FatalError};
  ASSERT_FALSE(run.search());

  run.script.solution_factor = 1.0;
  run.script.answers = {WrongInertia};
  run.script.reported_neg_evals = 4;
  ASSERT_TRUE(run.search());
  // The problem has not changed since the failed search. A solver that still took its old factor
  // as current would not factorize, would not meet the scripted wrong inertia and would leave
  // delta_x at zero.
  EXPECT_GT(run.data.perturbation.delta_x, 0.0);
}

TEST(PdFullSpaceSolver, SolvesManyRightHandSidesOnlyWithACurrentFactor) {
  const ScopedEnvironment variable("TARSEL_DBG_PD_TAGS", "");
  const CapturedLog log;
  SolverRun run(kEveryBound);
  const std::size_t dim = run.model.point.size();
  Numbers rhs(2 * dim);
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] = std::sin(i + 1.0);
  Numbers out(rhs.size());
  const auto solve_many = [&](std::size_t nrhs) {
    // The answer has three states: nullopt without a current factor, false for sizes that do not
    // fit or a non-finite result, and true on success. The lambda captures rhs by reference, so
    // the NaN written further down reaches it.
    return run.solver.solve_many_with_current_factor(run.data, run.cq, run.nlp, nrhs, rhs, out);
  };
  EXPECT_EQ(solve_many(2), std::nullopt);

  // res ← 2·K⁻¹·rhs − res.
  IterateBlocks res = run.blocks(Numbers(dim, 1.0));
  ASSERT_TRUE(
      run.solver.solve(run.data, run.cq, run.nlp, 2.0, -1.0, run.blocks(rhs), res, true, false));
  EXPECT_EQ(solve_many(3), false);
  ASSERT_EQ(solve_many(2), true);
  // res began as all ones, so 2·K⁻¹·rhs − res must equal 2·out − 1 for the first right-hand side;
  // the second is checked against the dense matrix.
  for (std::size_t i = 0; i < dim; ++i) EXPECT_NEAR(flat(res)[i], 2 * out[i] - 1, 1e-13);
  EXPECT_LT(
      residual(run.newton().matrix, {out.begin() + dim, out.end()}, {rhs.begin() + dim, rhs.end()}),
      1e-12);
  rhs.back() = NAN;
  EXPECT_EQ(solve_many(2), false);
  EXPECT_EQ(run.script.factorizations, 1);

  const Tag old_tag = run.data.w->tag();
  // The new matrix has equal entries but another tag, which is enough to make the factor stale.
  // The old tag has to be read before this assignment.
  run.data.w = symmetric_matrix(run.model.w);
  EXPECT_EQ(solve_many(2), std::nullopt);
  ASSERT_TRUE(run.search());
  EXPECT_THAT(log.text(), HasSubstr("[TS_PD_TAGS] cache_miss first_solve"));
  EXPECT_THAT(log.text(), HasSubstr(base::format("cache_miss diffs: w(Tag({})→Tag({}))\n",
                                                 old_tag.value, run.data.w->tag().value)));
}

}  // namespace
}  // namespace tarsel::testing
