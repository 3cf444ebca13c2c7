/*
 * Checks how TNLPAdapter sorts a problem's variables and rows into groups, and which problems it
 * and OrigVozizNlp refuse. The partition tests read index lists, the rejection tests spoil one
 * aspect of a valid problem and compare the error. Index checks on derivative structures happen a
 * stage later, in OrigVozizNlp::create, so that test goes through both classes with a problem that
 * places single entries freely.
 */
#include "tarsel/nlp/tnlp_adapter.h"

#include <gmock/gmock.h>

#include <functional>
#include <limits>

#include "support/quadratic_tnlp.h"
#include "tarsel/nlp/orig_voziz_nlp.h"

namespace tarsel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TnlpAdapter, PartitionsVariablesAndRows) {
  const auto problem = mixed_problem();
  const ProblemPartition removed = TNLPAdapter::create(problem)->partition();
  // Variable 1 is fixed at 2 and removed, so variables 2 and 3 move to positions 1 and 2. The
  // bound lists hold such reduced positions: the 2 in x_l_indices is variable 3. The d lists
  // likewise count within d_rows.
  EXPECT_THAT(removed.reduced_to_full, ElementsAre(0, 2, 3));
  EXPECT_THAT(removed.full_to_reduced, ElementsAre(0, -1, 1, 2));
  EXPECT_THAT(removed.fixed_values, ElementsAre(2));
  EXPECT_THAT(removed.x_l_indices, ElementsAre(0, 2));
  EXPECT_THAT(removed.x_u_indices, ElementsAre(0, 2));
  EXPECT_THAT(removed.c_rows, ElementsAre(1));
  EXPECT_THAT(removed.d_rows, ElementsAre(0, 2, 3));
  EXPECT_THAT(removed.d_l_indices, ElementsAre(0));
  EXPECT_THAT(removed.d_u_indices, ElementsAre(0, 2));

  // A kept fixed variable has both bounds even beyond the thresholds; a NaN bound is absent.
  problem->bounds.x_l[0] = base::kNaN;
  // The lower bound -5 of variable 3 equals the threshold and counts as absent, as do the upper
  // bounds 4 and 2, which exceed 1.5.
  const ProblemPartition kept = TNLPAdapter::create(problem, {true, -5, 1.5})->partition();
  EXPECT_THAT(kept.fixed_indices, IsEmpty());
  EXPECT_THAT(kept.x_l_indices, ElementsAre(1));
  EXPECT_THAT(kept.x_u_indices, ElementsAre(1));
}

TEST(TnlpAdapter, KeepsFixedVariablesWhenEqualitiesWouldOutnumberTheOthers) {
  const auto problem = mixed_problem();
  // Four equalities face three variables that are not fixed. Removing the fixed one would leave
  // more equations than unknowns, so it stays.
  problem->bounds.g_l = problem->bounds.g_u = {0, 0, 0, 0};
  EXPECT_EQ(TNLPAdapter::create(problem)->partition().n_fixed(), 0);
  // Now every variable is fixed and none is left to solve for; in this case all four are removed
  // despite the equalities.
  problem->bounds.x_l = problem->bounds.x_u;
  EXPECT_EQ(TNLPAdapter::create(problem)->partition().n_fixed(), 4);
}

TEST(TnlpAdapter, RejectsBadProblems) {
  struct Case {
    std::function<void(QuadraticTnlp&)> spoil;
    ExceptionType kind;
    std::string message;
  };
  // Setting variable 3 and row 0 to -6 makes both inconsistent, and the variable is the one
  // reported. Clearing x_l gives n = 0 because the problem takes its size from that list.
  const Case cases[] = {
      {[](auto& p) { p.refused = {"info"}; }, ExceptionType::INVALID_TNLP,
       "TNLP::get_nlp_info returned None."},
      {[](auto& p) { p.bounds.x_l.clear(); }, ExceptionType::INVALID_TNLP,
       "TNLP::get_nlp_info reported n = 0 (must be > 0)."},
      {[](auto& p) { p.refused = {"bounds"}; }, ExceptionType::INVALID_TNLP,
       "TNLP::get_bounds_info returned false."},
      {[](auto& p) { p.bounds.x_u[3] = p.bounds.g_u[0] = -6; }, ExceptionType::INCONSISTENT_BOUNDS,
       "There are inconsistent bounds on variable 3: lower =       -5.0000000000000000 and upper = "
       "      -6.0000000000000000."},
      {[](auto& p) { p.bounds.g_u[1] = 0; }, ExceptionType::INCONSISTENT_BOUNDS,
       "There are inconsistent bounds on constraint function 1: lower =      164.0000000000000000 "
       "and upper =        0.0000000000000000."},
  };
  for (const Case& expected : cases) {
    const auto problem = mixed_problem();
    expected.spoil(*problem);
    const Exception error = TNLPAdapter::create(problem).error();
    EXPECT_EQ(error.kind, expected.kind);
    EXPECT_EQ(error.message, expected.message);
  }
  // The problem itself is valid here; a lower threshold that is not below the upper one is enough
  // for refusal.
  EXPECT_EQ(TNLPAdapter::create(mixed_problem(), {false, 1, 1}).error().kind,
            ExceptionType::OPTION_INVALID);
}

/// Two variables, one row, and one triplet in each matrix, wherever the test puts it.
class MisplacedEntry : public QuadraticTnlp {
 public:
  // Order is variables, rows, Jacobian entries, Hessian entries. The test overwrites this to
  // report counts that disagree with the problem.
  NlpInfo sizes{2, 1, 1, 1};
  std::pair<Index, Index> in_jacobian;
  std::pair<Index, Index> in_hessian;

  std::optional<NlpInfo> get_nlp_info() override { return sizes; }
  bool eval_jac_g(std::span<const double>, bool, const TripletRequest& request) override {
    return place(in_jacobian, request);
  }
  bool eval_h(std::span<const double>, bool, double, std::span<const double>, bool,
              const TripletRequest& request) override {
    return place(in_hessian, request);
  }

 private:
  static bool place(std::pair<Index, Index> entry, const TripletRequest& request) {
    // std::get throws on a request for values, so this problem serves construction only.
    const auto& structure = std::get<StructureRequest>(request);
    std::tie(structure.i_row[0], structure.j_col[0]) = entry;
    return true;
  }
};

TEST(DerivativeStructure, ChecksCountsAndBothEndsOfEveryIndex) {
  constexpr Index kLowest = std::numeric_limits<Index>::min();
  const auto accepted = [](NlpInfo sizes, std::pair<Index, Index> in_jacobian,
                           std::pair<Index, Index> in_hessian) {
    const auto problem = std::make_shared<MisplacedEntry>();
    // Variable 1 has equal bounds and is therefore fixed. Entries in its column are dropped from
    // the reduced problem, yet their row index must still be checked.
    problem->bounds = {{0, 1}, {1, 1}, {}, {}};
    problem->sizes = sizes;
    problem->in_jacobian = in_jacobian;
    problem->in_hessian = in_hessian;
    return OrigVozizNlp::create(*TNLPAdapter::create(problem)).has_value();
  };
  for (const IndexStyle style : {IndexStyle::C, IndexStyle::Fortran}) {
    // With two variables the valid columns are b and b + 1, so 0 and 1 in C style and 1 and 2 in
    // Fortran style.
    const Index b = index_base(style);
    const NlpInfo sizes{2, 1, 1, 1, style};
    EXPECT_TRUE(accepted(sizes, {b, b + 1}, {b + 1, b}));
    // b - 1 and b + 2 lie just outside the range. The lowest Index catches a check that subtracts
    // the base first, since that would overflow.
    for (const Index outside : {kLowest, b - 1, b + 2}) {
      EXPECT_FALSE(accepted(sizes, {b, outside}, {b, b}));
      EXPECT_FALSE(accepted(sizes, {outside, b + 1}, {b, b}));
      EXPECT_FALSE(accepted(sizes, {b, b}, {outside, b}));
      EXPECT_FALSE(accepted(sizes, {b, b}, {b, outside}));
    }
    // b + 1 is a valid column but not a valid row, as there is just one row; mixing up the two
    // limits would accept it.
    EXPECT_FALSE(accepted(sizes, {b + 1, b}, {b, b}));
    EXPECT_FALSE(accepted({2, 1, -1, 1, style}, {b, b}, {b, b}));
    // A negative count is fatal for the Jacobian but not for the Hessian, which construction can
    // do without.
    EXPECT_TRUE(accepted({2, 1, 1, -1, style}, {b, b}, {b, b}));
  }
}

}  // namespace
}  // namespace tarsel::testing
