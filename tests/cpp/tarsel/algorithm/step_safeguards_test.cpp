#include "tarsel/algorithm/step_safeguards.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "support/vectors.h"
#include "tarsel/linalg/compound_vector.h"

namespace tarsel::testing {
namespace {

TEST(ClampAgainstSlack, KeepsMultipliersWithinAFactorOfTheirCentralValue) {
  // With μ = 0.1 and κ = 1e10 a slack of 1e-3 allows [1e-8, 1e12]; a slack of 0 counts as the
  // smallest normal number. The last block has no slacks at all.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::min();
  const OwnedVector z = compound({{1e20, 1e-20, 50, nan, 1e-300}, {7, 1e30}});
  const SharedVector clamped =
      clamp_against_slack(*z, dense({1e-3, 1e-3, 1e-3, 1e-3, 0}), 0.1, 1e10);

  ASSERT_NE(dynamic_cast<const CompoundVector*>(clamped.get()), nullptr);
  const Numbers expected{1e12, 1e-8, 50, nan, 0.1 / (1e10 * tiny), 7, 1e30};
  const Numbers entries = read_flat(*clamped);
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(entries[i]));
    } else {
      EXPECT_NEAR(entries[i], expected[i], 1e-14 * expected[i]);
    }
  }
  EXPECT_EQ(read_flat(*z)[0], 1e20);
}

}  // namespace
}  // namespace tarsel::testing
