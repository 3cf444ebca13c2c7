/*
 * Checks that a batch keeps the failure of one instance away from the others, and that a
 * warm-start wrapper serves either a complete stored iterate or the model's own start. Failures
 * come from a wrapper that throws from its iteration callback, so the solve is already under way
 * when they strike.
 */
#include "tarsel/batch/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "support/nl_text.h"

namespace tarsel {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

std::shared_ptr<TNLP> hs071() { return std::make_shared<nl::NlModel>(testing::hs071_model()); }

/// Throws in the middle of its solve.
class Broken final : public CapturingTnlp {
 public:
  explicit Broken(std::function<void()> fail) : CapturingTnlp(hs071()), fail_(std::move(fail)) {}

  // The callable is expected to throw; if it returned, the solve would simply go on.
  bool intermediate_callback(const IntermediateData& data) override {
    if (data.iter_count == 2) fail_();
    return true;
  }

 private:
  std::function<void()> fail_;
};

// Gives the batch a factory rather than a problem, so each call builds a new instance around its
// own model.
auto broken(void (*fail)()) {
  return [fail] { return std::make_shared<Broken>(fail); };
}

TEST(Batch, AnErrorStaysInItsInstance) {
  const auto options = std::make_shared<OptionsList>();
  options->set_integer_value("print_level", 0).value();
  // The same batch runs with the default settings and then serially on one shared backend, where a
  // failed instance could leave something behind for the next. Failing and sound instances
  // alternate for that reason.
  for (const BatchSettings& settings :
       {BatchSettings{}, BatchSettings{.parallel = false, .shared_backend = OrvexConfig{}}}) {
    const auto outcomes = solve_batch({{broken([] { base::fail("broken"); }), options},
                                       {hs071, options},
                                       {broken([] { throw std::bad_alloc(); }), options},
                                       {hs071, options}},
                                      settings);
    EXPECT_EQ(outcomes[0].status, ApplicationStatus::InternalError);
    EXPECT_EQ(outcomes[0].statistics.iter_count, 0);
    EXPECT_FALSE(outcomes[0].captured);
    EXPECT_EQ(outcomes[2].status, ApplicationStatus::InsufficientMemory);
    for (const int i : {1, 3}) {
      EXPECT_EQ(outcomes[i].status, ApplicationStatus::SolveSucceeded);
      EXPECT_NEAR(outcomes[i].captured.value().obj_value, 17.0140173, 1e-6);
    }
  }
}

TEST(WarmStartTnlp, NeverServesPartOfAnIterate) {
  const std::vector<double> twos(4, 2.0);
  // The model has two constraints but the stored iterate only one row multiplier, so the iterate
  // is incomplete whenever multipliers are requested.
  WarmStartTnlp problem({.x = twos, .mult_g = {9}, .mult_x_L = twos, .mult_x_U = twos}, hs071());
  std::vector<double> x(4), z_l(4), z_u(4), lambda(2);

  // With lambda requested, the stored x and bound multipliers are withheld as well, and the
  // model's own start is served.
  ASSERT_TRUE(problem.get_starting_point({x, z_l, z_u, lambda, true, true, true}));
  EXPECT_THAT(x, ElementsAre(1, 5, 5, 1));
  EXPECT_THAT(z_u, Each(0));

  // Without lambda the short vector does not matter, so the stored values are served.
  ASSERT_TRUE(problem.get_starting_point({x, z_l, z_u, lambda, true, true, false}));
  EXPECT_EQ(x, twos);
  EXPECT_EQ(z_u, twos);
  EXPECT_THAT(lambda, Each(0));
}

}  // namespace
}  // namespace tarsel
