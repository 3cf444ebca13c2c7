/*
 * Wraps a small constrained problem so that its finite equalities carry two nonnegative slacks
 * each, priced at kRho in the objective. The wrapper reads the inner problem when it is created,
 * so the tests edit bounds or refusals before calling wrap. From there one path runs through the
 * NLP built on top, checking start values, derivatives and KKT conditions. The other runs back
 * through finalize_solution, which must return results in the inner problem's own terms.
 */
#include "tarsel/l1penalty/l1_penalty_wrapper.h"

#include <gmock/gmock.h>

#include "support/nlp_checks.h"
#include "support/quadratic_tnlp.h"

namespace tarsel::testing {
namespace {

using ::testing::ElementsAre;

constexpr double kRho = 10;

std::shared_ptr<L1PenaltyWrapper> wrap(std::shared_ptr<TNLP> inner) {
  return L1PenaltyWrapper::create(std::move(inner), kRho);
}

TEST(L1PenaltyWrapper, StartsFeasibleAndHasMatchingDerivatives) {
  for (const IndexStyle style : {IndexStyle::C, IndexStyle::Fortran}) {
    const auto problem = mixed_problem();
    problem->style = style;
    problem->bounds.g_l[1] = problem->bounds.g_u[1] = 163.5;
    problem->bounds.g_l[3] = problem->bounds.g_u[3] = 1004;
    const auto wrapper = wrap(problem);
    const auto nlp = make_nlp(wrapper);
    nlp->determine_scaling({});
    const PrimalDual at(*nlp);

    const Numbers x = nlp->lift_x_to_full(at.x);
    // The inner constraints are 164 and 1002 against targets of 163.5 and 1004. The slack
    // differences make up 0.5 and −2, as in 0.5001 − 1e-4, and the extra 1e-4 keeps every slack
    // positive. The four slacks sum to 2.5004, the factor of the penalty below.
    EXPECT_THAT(x, is_near({1, 2, 3, 2, 0.5001, 1e-4, 1e-4, 2.0001}));
    // The last four zeros are the lower bounds of the slacks; these have no upper bounds, so x_u
    // keeps its two inner entries.
    EXPECT_THAT(nlp->x_l().to_vec(), ElementsAre(1, -5, 0, 0, 0, 0));
    EXPECT_EQ(nlp->x_u().dim(), 2);
    EXPECT_LT(nlp->eval_c(at.x)->amax(), 1e-12);
    EXPECT_NEAR(*wrapper->eval_f(x, true), *problem->eval_f(x, true) + kRho * 2.5004, 1e-12);
    expect_derivatives_match_differences(*nlp, at);
  }
}

TEST(L1PenaltyWrapper, AKktPointOfTheInnerProblemMakesTheRoundTrip) {
  const auto problem = mixed_problem();
  const auto wrapper = wrap(problem);
  const auto nlp = make_nlp(wrapper);
  nlp->determine_scaling({});

  // With ρ above |λ| the slacks vanish, and their multipliers are ρ ∓ λ.
  PrimalDual at(*nlp);
  const double lambda = problem->start.lambda[1];
  std::ranges::fill(at.x.values_mut().last(2), 0.0);
  // One slack enters its row with −1 and the other with +1, so stationarity gives ρ − λ and ρ + λ.
  // The NLP works with the scaled objective, hence the factor.
  at.z_l.values_mut()[2] = nlp->obj_scaling() * (kRho - lambda);
  at.z_l.values_mut()[3] = nlp->obj_scaling() * (kRho + lambda);
  expect_kkt_point(*nlp, at);

  wrapper->finalize_solution({.x = nlp->lift_x_to_full(at.x),
                              .z_l = nlp->finalize_solution_z_l(at.z_l),
                              .z_u = nlp->finalize_solution_z_u(at.z_u),
                              .lambda = nlp->finalize_solution_lambda(at.y_c, at.y_d),
                              .status = SolverReturn::Success});
  const QuadraticTnlp::Solution& solution = problem->solution.value();
  EXPECT_EQ(solution.point.x, problem->start.x);
  EXPECT_THAT(solution.point.z_l, is_near(problem->start.z_l));
  EXPECT_THAT(solution.point.z_u, is_near(problem->start.z_u));
  EXPECT_THAT(solution.point.lambda, is_near(problem->start.lambda));
  EXPECT_THAT(solution.g, ElementsAre(602, 164, 6, 1002));
  // The inner problem must receive its own objective, without the penalty.
  EXPECT_EQ(solution.objective, problem->eval_f(problem->start.x, true));
  EXPECT_EQ(solution.status, SolverReturn::Success);
}

TEST(L1PenaltyWrapper, RecordsSolutionsAndReportsAFailedGAsNaN) {
  const auto problem = mixed_problem();
  const auto wrapper = wrap(problem);
  const Numbers x = {1, 2, 3, 4, 0.25, 0.5};
  const Numbers lambda = {9, -3, 9, 9};
  const SolutionReport report{.x = x, .lambda = lambda, .obj_value = 7};
  EXPECT_FALSE(wrapper->last().status);

  wrapper->set_suppress_inner_finalize(true);
  wrapper->finalize_solution(report);
  EXPECT_FALSE(problem->solution);
  // The last two entries of x are the slacks, 0.25 + 0.5. Only row 1 is a penalized equality, so
  // the largest multiplier is |−3| and the 9s of the other rows do not count.
  EXPECT_EQ(wrapper->last().slack_sum, 0.75);
  EXPECT_EQ(wrapper->last().max_multiplier, 3);

  wrapper->set_suppress_inner_finalize(false);
  problem->refused = {"f", "g"};
  wrapper->finalize_solution(report);
  // With f refused, the reported value 7 stands in for the inner objective.
  EXPECT_EQ(problem->solution.value().objective, 7);
  EXPECT_THAT(problem->solution->g, is_near(Numbers(4, base::kNaN)));
  // The multiplier vector has four entries where the wrapped problem has six variables.
  EXPECT_THAT([&] { wrapper->eval_f(lambda, true); }, fails_with("does not fit"));
}

TEST(L1PenaltyWrapper, NeedsEveryAnswerAndPenalizesOnlyFiniteEqualities) {
  const auto problem = mixed_problem();
  // Equal but infinite bounds describe no equality, so no slacks are added.
  problem->bounds.g_l[1] = problem->bounds.g_u[1] = base::kInfinity;
  EXPECT_EQ(wrap(problem)->n_penalized(), 0);
  for (const char* request : {"info", "bounds", "start", "g"}) {
    problem->refused = {request};
    EXPECT_EQ(wrap(problem), nullptr) << request;
  }
}

}  // namespace
}  // namespace tarsel::testing
