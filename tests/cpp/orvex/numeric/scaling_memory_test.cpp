/*
 * Checks when a ScalingMemory stops offering the matching factors it holds. Each case records a
 * factor that computed them, then one that reused them, and looks at what the next request offers
 * after each record. The delay counts are set by hand on an identity factor, so no factorization
 * has to run.
 */
#include "orvex/numeric/scaling_memory.h"

#include <gmock/gmock.h>

#include <numeric>
#include <vector>

#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using testing::control_kkt;

/// A factor of `matrix` under the identity permutation and unit factors, with so many delays.
struct DelayingFactor {
  explicit DelayingFactor(const CscMatrix& matrix) : perm(matrix.n()) {
    std::iota(perm.begin(), perm.end(), 0);
    factor.perm = perm;
    factor.scale.assign(perm.size(), 1.0);
  }

  NumericFactor& with_delays(std::size_t delayed) {
    // Changes the one shared factor, so a later call replaces the count set before.
    factor.statistics.total_delayed = delayed;
    return factor;
  }

  std::vector<Index> perm;
  NumericFactor factor;
};

TEST(ScalingMemory, ForgetsMatchingFactorsOnceTheirReuseDelaysFarMoreColumns) {
  const CscMatrix matrix = control_kkt({10, 10}).matrix;
  const std::size_t n = matrix.n();
  const LdltSettings settings{.scaling = ScalingStrategy::Mc64Symmetric};
  struct Case {
    std::size_t computed_with;
    std::size_t reused_with;
    // Starting from 0 delays, n is tolerated and 2n is not; starting from 2n, 4n is tolerated and
    // 5n is not.
    bool kept;
  };
  // Up to one delay per column counts as few, whatever the fresh factors did.
  for (const Case& c : {Case{0, 0, true}, Case{0, n, true}, Case{0, 2 * n, false},
                        Case{2 * n, 4 * n, true}, Case{2 * n, 5 * n, false}}) {
    SCOPED_TRACE(::testing::Message() << c.computed_with << " then " << c.reused_with);
    DelayingFactor factor(matrix);
    ScalingMemory memory;
    factor.factor.scaling_outcome = {.matched = true};
    memory.record(matrix, settings, factor.with_delays(c.computed_with));
    // Without this, the cases that expect no factors would also pass if none had ever been stored.
    ASSERT_NE(memory.request(settings).kept, nullptr);
    factor.factor.scaling_outcome = {.matched = true, .kept = true};
    memory.record(matrix, settings, factor.with_delays(c.reused_with));
    EXPECT_EQ(memory.request(settings).kept != nullptr, c.kept);
  }
}

}  // namespace
}  // namespace orvex
