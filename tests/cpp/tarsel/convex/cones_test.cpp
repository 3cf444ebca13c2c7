/*
 * Checks cone membership, the scaling that ties a primal-dual pair together, step lengths and
 * barrier derivatives. Expected values come from identities that must hold for any correct
 * implementation, or from a second route such as another cone or finite differences, rather than
 * from stored output. A shared fixture builds an interior pair, and its scaling must be updated at
 * that pair before corrections or steps are asked of it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/check.h"
#include "base/extrema.h"
#include "tarsel/convex/cones/barrier.h"
#include "tarsel/convex/cones/cone_scaling.h"
#include "tarsel/convex/cones/soc.h"

namespace tarsel::convex {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;
using Values = std::vector<double>;

// One nonsymmetric block moves the whole list to the other constructor, which accepts fewer kinds
// of cone than the symmetric one.
CompositeCone cone_of(const std::vector<ConeSpec>& specs) {
  return has_nonsymmetric_cone(specs) ? CompositeCone::nonsym_cones(specs)
                                      : CompositeCone::from_specs(specs);
}

Values plus_noise(Values v, double size, std::mt19937& random) {
  std::uniform_real_distribution noise(-size, size);
  for (double& value : v) value += noise(random);
  return v;
}

// Returns v + alpha·step; v is taken by value, so the caller's point is untouched.
Values along(Values v, double alpha, const Values& step) {
  axpy(alpha, step, v);
  return v;
}

/// A cone with an interior pair off the central path, its scaling there, and a direction.
struct ScaledCone {
  // Members are initialised in declaration order, so cone has to stay declared before scaling,
  // which is built from it.
  explicit ScaledCone(const std::vector<ConeSpec>& specs) : cone(cone_of(specs)), scaling(cone) {
    std::mt19937 random(7);
    const Values zero(cone.total_dim());
    // Noise of 0.2 keeps the pair interior: in the cone of dimension 5, for example, the head is
    // at least 0.8 and the tail's norm at most 0.4. The fixed seed makes failures repeatable.
    s = plus_noise(cone.identity(), 0.2, random);
    z = plus_noise(cone.identity(), 0.2, random);
    ds = plus_noise(zero, 3.0, random);
    dz = plus_noise(zero, 3.0, random);
    // Makes s and z differ in size, so that code which swaps the two gives a visibly different
    // answer.
    scale(2.5, s);
    EXPECT_TRUE(scaling.update(s, z));
  }

  CompositeCone cone;
  ConeScaling scaling;
  Values s, z, ds, dz;
};

const std::vector<std::vector<ConeSpec>> kSymmetricCones = {
    {ConeSpec::nonneg(4)},
    {ConeSpec::soc(1), ConeSpec::soc(5)},
    {ConeSpec::psd(0), ConeSpec::psd(1), ConeSpec::psd(4)}};

TEST(CompositeCone, LaysOutBlocksWithTheirIdentities) {
  const CompositeCone symmetric =
      cone_of({ConeSpec::nonneg(2), ConeSpec::soc(3), ConeSpec::psd(3)});
  // The degree counts 2 for a second-order block whatever its dimension, and the matrix order, not
  // the number of packed rows, for a semidefinite one.
  EXPECT_EQ(symmetric.degree(), 2 + 2 + 3);
  EXPECT_THAT(symmetric.identity(), ElementsAre(1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1));

  const CompositeCone mixed = cone_of({ConeSpec::exp(), ConeSpec::soc(2), ConeSpec::pow(0.4)});
  EXPECT_EQ(mixed.degree(), 3 + 2 + 3);
  EXPECT_THAT(mixed.identity(), ElementsAre(-0.827838, 0.805102, 1.290928, 1, 0, 0, 1, 1));
}

TEST(CompositeCone, RejectsListsThatNoLoopCanSolve) {
  EXPECT_THROW(cone_of({ConeSpec::soc(0)}), base::InternalError);
  EXPECT_THROW(cone_of({ConeSpec::pow(1.0)}), base::InternalError);
  // The two cones are valid alone and are refused together; an exponential cone beside a
  // second-order one is accepted elsewhere in these tests.
  EXPECT_THROW(cone_of({ConeSpec::exp(), ConeSpec::psd(2)}), base::InternalError);
}

TEST(CompositeCone, MembershipMarginsWidenEveryCone) {
  struct Case {
    ConeSpec spec;
    Values on_boundary;
    Values on_dual_boundary;
  };
  const double root2 = std::sqrt(2.0);
  // The points lie exactly on a boundary: 5 is the norm of (3, 4), the matrix with rows (1, 2) and
  // (2, 4) has determinant 0, and for the power cone 2 = √(1·4). Off-diagonal matrix entries are
  // stored times √2. The dual power point satisfies 2 = √(1/0.5 · 1/0.5).
  for (const Case& test :
       {Case{ConeSpec::nonneg(2), {0, 1}, {1, 0}}, Case{ConeSpec::soc(3), {5, 3, 4}, {1, 1, 0}},
        Case{ConeSpec::psd(2), {1, 2 * root2, 4}, {0, 0, 1}},
        Case{ConeSpec::exp(), {0, 0, 1}, {0, 1, 1}},
        Case{ConeSpec::pow(0.5), {2, 1, 4}, {2, 1, 1}}}) {
    SCOPED_TRACE(static_cast<int>(test.spec.kind));
    const CompositeCone cone = cone_of({test.spec});
    EXPECT_TRUE(cone.contains(test.on_boundary, 1e-7));
    EXPECT_TRUE(cone.dual_contains(test.on_dual_boundary, 1e-7));
    // Backing off by 2e-7 along the identity goes past the margin of 1e-7, so the margin is
    // bounded from both sides.
    EXPECT_FALSE(cone.contains(along(test.on_boundary, -2e-7, cone.identity()), 1e-7));
    EXPECT_FALSE(cone.dual_contains(along(test.on_dual_boundary, -2e-7, cone.identity()), 1e-7));
    EXPECT_FALSE(cone.contains(Values(cone.total_dim(), base::kNaN), 1e-7));
  }
}

TEST(CompositeCone, PushesWarmStartsInside) {
  Values s = {-1, 2, 0.5, 3, -4};
  Values z = {1, 1, 0, 0, 0};
  cone_of({ConeSpec::nonneg(2), ConeSpec::soc(3)}).push_to_interior(s, z, 0.1);
  // The first two entries can be traced: s shifts by 1.5 to (0.5, 3.5) and z by 0.1 to (1.1, 1.1),
  // with product 4.4. Half of that over the sum of the other vector adds 2.2/2.2 = 1 to s and
  // 2.2/4 = 0.55 to z. The second-order parts, which start outside the interior, end as multiples
  // of the identity.
  EXPECT_THAT(s, Pointwise(DoubleNear(1e-14), Values{1.5, 4.5, 4, 0, 0}));
  EXPECT_THAT(z, Pointwise(DoubleNear(1e-14), Values{1.65, 1.65, 1, 0, 0}));
}

TEST(ConeScaling, MapsZToS) {
  auto lists = kSymmetricCones;
  lists.push_back({ConeSpec::exp(), ConeSpec::pow(0.3), ConeSpec::soc(3), ConeSpec::soc(4)});
  for (const auto& specs : lists) {
    const ScaledCone at(specs);
    Values minus_Hz(at.s.size());
    // With a zero right-hand side and z as the step, the result is -Hz. Adding s must cancel it,
    // which is the defining property Hz = s.
    at.scaling.recover_ds(Values(at.s.size()), at.z, minus_Hz);
    EXPECT_LT(base::norm_inf(along(minus_Hz, 1.0, at.s)), 1e-7);
  }
}

// Along the affine direction the scaled complementarity is (1 − α)·λ∘λ + α²·(W⁻ᵀΔs)∘(WΔz), whose
// trace is zᵀw for the correction w, in every symmetric cone.
TEST(ConeScaling, CorrectorCancelsTheSecondOrderTermOfTheGap) {
  for (const auto& specs : kSymmetricCones) {
    const ScaledCone at(specs);
    const double target = 0.3;
    // Equals the trace of the identity in these coordinates. A second-order block gives 1 here
    // although its degree is 2, so degree() can't be used instead.
    const double e_squared = dot(at.cone.identity(), at.cone.identity());
    Values w(at.s.size());
    at.scaling.combined_ds(target, at.s, at.z, at.ds, at.dz, w);
    EXPECT_NEAR(dot(at.z, w), dot(at.s, at.z) + dot(at.ds, at.dz) - target * e_squared, 1e-11);
  }
}

// The second-order cone of dimension 3 is the 2×2 semidefinite cone in other coordinates, and the
// two are implemented independently.
TEST(ConeScaling, SecondOrderAndSemidefiniteCorrectorsAgree) {
  // Maps (t, x, y) to the matrix with rows (t + x, y) and (y, t - x), whose determinant is t² - x²
  // - y². The √2 is the packed storage of the off-diagonal entry.
  const auto as_matrix = [](const Values& v) {
    return Values{v[0] + v[1], std::sqrt(2.0) * v[2], v[0] - v[1]};
  };
  const ScaledCone soc({ConeSpec::soc(3)});
  Values soc_w(3);
  soc.scaling.combined_ds(0.3, soc.s, soc.z, soc.ds, soc.dz, soc_w);

  ConeScaling psd(cone_of({ConeSpec::psd(2)}));
  ASSERT_TRUE(psd.update(as_matrix(soc.s), as_matrix(soc.z)));
  Values psd_w(3);
  psd.combined_ds(0.3, as_matrix(soc.s), as_matrix(soc.z), as_matrix(soc.ds), as_matrix(soc.dz),
                  psd_w);
  EXPECT_THAT(psd_w, Pointwise(DoubleNear(1e-12), as_matrix(soc_w)));
}

TEST(ConeScaling, StepsEndOnTheBoundary) {
  for (const auto& specs : kSymmetricCones) {
    ScaledCone at(specs);
    // Longer directions make the boundary, rather than a cap on the step, decide the length;
    // otherwise the points at 1.001 could still be inside. These cones are self-dual, so contains
    // also serves for z.
    scale(10.0, at.ds);
    scale(10.0, at.dz);
    const double primal = at.scaling.primal_step(at.s, at.ds, 1.0);
    const double dual = at.scaling.dual_step(at.z, at.dz, 1.0);
    EXPECT_TRUE(at.cone.contains(along(at.s, 0.999 * primal, at.ds), 0.0));
    EXPECT_FALSE(at.cone.contains(along(at.s, 1.001 * primal, at.ds), 0.0));
    EXPECT_TRUE(at.cone.contains(along(at.z, 0.999 * dual, at.dz), 0.0));
    EXPECT_FALSE(at.cone.contains(along(at.z, 1.001 * dual, at.dz), 0.0));
  }
}

TEST(ConeScaling, BacktracksIntoNonsymmetricCones) {
  const ScaledCone at({ConeSpec::exp(), ConeSpec::pow(0.7)});
  const auto stays_inside = [&](double alpha) {
    return at.cone.contains(along(at.s, alpha, at.ds), 0.0) &&
           at.cone.dual_contains(along(at.z, alpha, at.dz), 0.0);
  };
  const double alpha = at.scaling.step_length(1.0, at.s, at.ds, at.z, at.dz, 0.95);
  EXPECT_TRUE(stays_inside(alpha));
  // Undoing one reduction by 0.8 must leave a cone, which shows that the search stopped at the
  // first trial that fits. A direction that no trial can absorb yields exactly 0.
  EXPECT_FALSE(stays_inside(alpha / 0.8));
  EXPECT_EQ(at.scaling.step_length(1.0, at.s, Values(6, -1e300), at.z, at.dz, 0.95), 0.0);
}

TEST(ConeScaling, ReportsPairsWithoutAScaling) {
  ConeScaling psd(cone_of({ConeSpec::psd(2)}));
  EXPECT_FALSE(psd.update(Values{1, base::kNaN, 1}, Values{1, 0, 1}));
  ConeScaling exponential(cone_of({ConeSpec::exp()}));
  // The first point is inside the cone, but the second has a positive first entry, which the dual
  // exponential cone excludes.
  EXPECT_FALSE(exponential.update(Values{-1, 1, 1}, Values{1, 0, 1}));
}

TEST(SecondOrderCone, StepSurvivesADirectionAlongTheSurface) {
  // The direction has tail norm 1.3, equal to the size of its head, so the quadratic term of the
  // boundary equation vanishes and dividing by it would fail. What remains is 1 = 2.6·α, and
  // 0.95/2.6 = 0.365385.
  EXPECT_NEAR(soc_step_to_boundary(Values{1, 0, 0}, Values{-1.3, 0.5, 1.2}, 0.95), 0.365385, 1e-6);
  EXPECT_DOUBLE_EQ(soc_step_to_boundary(Values{2, 0}, Values{-4, 0}, 0.95), 0.475);
  // This direction stays in the cone forever, so the step is capped at 1 without the 0.95.
  EXPECT_EQ(soc_step_to_boundary(Values{1, 0}, Values{1, 1}, 0.95), 1.0);
}

TEST(Barrier, DerivativesMatchFiniteDifferences) {
  // Interior to both cones tested, with room for the shifts by h.
  const Vector3 v = {-0.4, 0.9, 1.7};
  const double h = 1e-6;
  for (const ConeSpec& spec : {ConeSpec::exp(), ConeSpec::pow(0.3)}) {
    const auto F = make_barrier(spec);
    for (std::size_t i = 0; i < 3; ++i) {
      Vector3 unit{};
      unit[i] = 1.0;
      const Vector3 ahead = plus(v, h, unit);
      const Vector3 behind = plus(v, -h, unit);
      EXPECT_NEAR(F->gradient(v)[i], (F->value(ahead) - F->value(behind)) / (2 * h), 1e-8);
      // Central differences of the gradient give column i of the Hessian, which is what
      // multiplying by the unit vector returns.
      const Vector3 column = times(0.5 / h, plus(F->gradient(ahead), -1.0, F->gradient(behind)));
      EXPECT_THAT(F->hessian(v)->multiply(unit), Pointwise(DoubleNear(1e-8), column));
    }
    // Infinity outside the domain lets a caller compare values without a separate membership test.
    EXPECT_EQ(F->value({5.0, 1.0, 1.0}), base::kInfinity);
  }
}

}  // namespace
}  // namespace tarsel::convex
