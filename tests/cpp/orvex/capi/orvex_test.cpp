#include "orvex.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "orvex/capi/environment_settings.h"
#include "support/scoped_environment.h"
#include "support/symmetric_matrices.h"

namespace {

/// While positive, counts down to the one allocation that fails.
std::atomic<long> allocations_until_failure = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new(std::size_t size) {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
  return std::malloc(size);
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace orvex {
namespace {

using namespace testing;
using tarsel::testing::ScopedEnvironment;
using ::testing::MatchesRegex;
using Handle = std::unique_ptr<orvex_handle, decltype(&orvex_free)>;

Handle handle_with(const CscMatrix& matrix) {
  Handle handle(orvex_new(), orvex_free);
  EXPECT_EQ(orvex_set_structure(handle.get(), matrix.n(), matrix.nnz(), matrix.col_ptr().data(),
                                matrix.row_idx().data()),
            ORVEX_SUCCESS);
  std::ranges::copy(matrix.values(), orvex_values_ptr(handle.get()));
  return handle;
}

template <class Action>
std::string standard_error_of(Action action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

TEST(CInterface, RefusesCallsWithoutAHandleOrAStructure) {
  const Handle empty(orvex_new(), orvex_free);
  double x = 1.0;
  for (orvex_handle* handle : {static_cast<orvex_handle*>(nullptr), empty.get()}) {
    EXPECT_EQ(orvex_values_ptr(handle), nullptr);
    EXPECT_EQ(orvex_factor(handle, 0, 0), ORVEX_ERROR);
    EXPECT_EQ(orvex_solve(handle, 1, &x), ORVEX_ERROR);
    EXPECT_EQ(orvex_num_neg(handle), -1);
    EXPECT_EQ(orvex_min_pivot(handle), -1.0);
    EXPECT_EQ(orvex_max_pivot(handle), -1.0);
  }
  orvex_free(nullptr);
}

TEST(CInterface, BadArgumentsLeaveTheHandleAsItWas) {
  const Handle handle = handle_with(from_lower_rows({{0}, {2, 0}}));
  orvex_handle* h = handle.get();
  std::vector<double> x = {2, 4, 6, 8};
  EXPECT_EQ(orvex_solve(h, 1, x.data()), ORVEX_ERROR) << "not factored yet";
  EXPECT_EQ(orvex_factor(h, 1, 1), ORVEX_SUCCESS);
  EXPECT_EQ(orvex_factor(h, 1, 0), ORVEX_WRONG_INERTIA);

  const int32_t starts[] = {0, 1, 2};
  const int32_t rows[] = {0, 1};
  const int32_t upper_rows[] = {0, 0};
  const int32_t negative[] = {0, -1, 2};
  EXPECT_EQ(orvex_set_structure(nullptr, 2, 2, starts, rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, 2, nullptr, rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, 2, starts, nullptr), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, -1, 2, starts, rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, -1, starts, rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, 2, starts, upper_rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, 2, starts, negative), ORVEX_ERROR);
  EXPECT_EQ(orvex_set_structure(h, 2, 2, negative, rows), ORVEX_ERROR);
  EXPECT_EQ(orvex_solve(h, 0, x.data()), ORVEX_ERROR);
  EXPECT_EQ(orvex_solve(h, 1, nullptr), ORVEX_ERROR);

  EXPECT_EQ(orvex_num_neg(h), 1);
  EXPECT_EQ(orvex_solve(h, 2, x.data()), ORVEX_SUCCESS);
  EXPECT_THAT(x, ::testing::Pointwise(::testing::DoubleEq(), {2.0, 1.0, 4.0, 3.0}));

  orvex_values_ptr(h)[0] = base::kNaN;
  EXPECT_EQ(orvex_factor(h, 0, 0), ORVEX_ERROR);
  EXPECT_EQ(orvex_num_neg(h), -1);

  EXPECT_EQ(orvex_set_structure(h, 2, 2, starts, rows), ORVEX_SUCCESS);
  EXPECT_EQ(orvex_solve(h, 1, x.data()), ORVEX_ERROR) << "the old factor is gone";
  EXPECT_EQ(orvex_max_pivot(h), -1.0);
}

TEST(CInterface, ReportsASingularMatrixEveryTime) {
  const ScopedEnvironment scaling("ORVEX_SCALING", "mc64");
  const Handle handle = handle_with(from_lower_rows({{1}, {0, 0}}));
  EXPECT_EQ(orvex_factor(handle.get(), 0, 0), ORVEX_SINGULAR);
  EXPECT_EQ(orvex_factor(handle.get(), 0, 0), ORVEX_SINGULAR);
  EXPECT_EQ(orvex_num_neg(handle.get()), -1);
}

TEST(CInterface, GivesDelayedPivotsRoomOrSaysThatItCouldNot) {
  const Sample stokes = stokes_kkt({5, 8, 8});
  const Handle roomy = handle_with(stokes.matrix);
  EXPECT_EQ(orvex_factor(roomy.get(), 1, stokes.inertia.negative), ORVEX_SUCCESS);

  // The leaves outnumber the rows of their hub's front many times over.
  const CscMatrix hubs = hubs_with_unusable_leaves(200);
  const Handle exact = handle_with(hubs);
  EXPECT_EQ(orvex_factor(exact.get(), 1, 0), ORVEX_WRONG_INERTIA);
  EXPECT_EQ(orvex_num_neg(exact.get()), 2);

  const ScopedEnvironment no_room("ORVEX_DELAYED_FRONT_BYTES", "0");
  const Handle cramped = handle_with(hubs);
  EXPECT_EQ(orvex_factor(cramped.get(), 1, 0), ORVEX_UNSTABLE) << "before the wrong inertia";
  EXPECT_EQ(orvex_num_neg(cramped.get()), 2);
  std::vector<double> x(hubs.n(), 1.0);
  EXPECT_EQ(orvex_solve(cramped.get(), 1, x.data()), ORVEX_SUCCESS);
}

TEST(CInterface, SaysSoWhenTheRootTakesPivotsUntested) {
  // The root has no later front: the tiny diagonals that wait for the two dense rows meet them
  // there under equilibration, and are taken below the threshold, whatever the count turns out
  // to be.
  const ScopedEnvironment scaling("ORVEX_SCALING", "infnorm");
  const Sample arrow = late_arrow_kkt(500, 2);
  const Handle handle = handle_with(arrow.matrix);
  EXPECT_EQ(orvex_factor(handle.get(), 1, arrow.inertia.negative), ORVEX_UNSTABLE);
  EXPECT_EQ(orvex_num_neg(handle.get()), arrow.inertia.negative);
}

/// A late KKT matrix [[H, Jᵀ], [J, −10⁻¹²·I]] of 34 + 15 rows, H diagonal and mostly tiny, whose
/// root takes pivots below the threshold, and the same with every entry of H at least 1.
std::pair<CscMatrix, CscMatrix> late_and_calm_kkt() {
  const std::vector<double> h = {
      4.1223560590895267e-16, 4.155112167840885e-16,  5.011334055445211e-15,
      8.900260061065436e-15,  2.9987259788412695e-16, 3.707115478969812e-15,
      6.990299484915622e-15,  2.5743372564075034e-15, 1.2771869506263107e-15,
      1.947645937842581e-16,  1.3795681345076875e-15, 3.0115826626530036e-16,
      6.931490115798209e-16,  6.439965167204354e-16,  4.428779566575235e-15,
      1.908183842466611e-16,  1.0330734575472395e-14, 1.7137448856226515e-15,
      1.873960452976667e-16,  2.4619106066824385e-16, 3.802355129319828e-15,
      1.9537232743155757e-16, 8.269404344763059e-15,  7.17378620107837e-16,
      0.11067304789733336,    1.5462411961665484e-15, 9.564293836208557e-16,
      2.4739338428474448e-15, 18.147026015206023,     1.8226422228566815e-15,
      0.0020888543860873685,  1.2158100296816764e-16, 1.1873835882208723e-16,
      4.200203211633181e-15};
  struct Entry {
    Index row;
    Index column;
    double value;
  };
  const std::vector<Entry> j = {{0, 3, 0.751011553934298},      {0, 6, 0.8216145135257054},
                                {0, 24, -0.553999353565356},    {0, 26, 0.9794298808243468},
                                {0, 33, 0.5263753844840695},    {1, 8, 0.6194820513181517},
                                {1, 14, -0.05912939052570709},  {1, 22, 1.1177326089176844},
                                {2, 4, -0.13901993245341016},   {2, 7, 0.25262996709980357},
                                {2, 12, 0.31908487183304624},   {2, 31, 1.3752814385190226},
                                {3, 15, 1.1456449789675722},    {4, 6, 0.5939732195006254},
                                {4, 16, -0.8555861421920543},   {4, 33, -0.14161290170601604},
                                {5, 6, -0.6264685387971617},    {5, 13, 1.2243082588970098},
                                {5, 21, -0.5213315864753648},   {5, 22, 0.754606824659572},
                                {5, 23, 0.9493208820038793},    {5, 31, 0.21565689007866795},
                                {6, 9, 0.5672983480183506},     {6, 26, 0.8721801983739101},
                                {6, 27, -0.35157565750694963},  {7, 8, 0.9664831426241433},
                                {8, 21, 1.4112343657417328},    {8, 30, 0.04962702026271126},
                                {8, 31, -0.6707108685838195},   {9, 0, 1.2048124119555377},
                                {9, 21, 0.5093667700800681},    {9, 31, -0.5408443353925874},
                                {10, 7, 1.079753144878996},     {10, 18, -0.051957241496748185},
                                {10, 20, -0.5904399051886028},  {10, 23, 0.6998932158227752},
                                {10, 24, -0.1196635521561975},  {10, 33, -0.2694500349505373},
                                {11, 14, -0.06976493567517372}, {11, 15, -0.17664764304581526},
                                {11, 16, 0.39062278242199266},  {11, 18, 0.12136370206375502},
                                {11, 20, 0.6192431316664448},   {11, 29, 0.3720630992616074},
                                {11, 32, 0.5038104361711846},   {12, 12, 1.0036973054877798},
                                {12, 13, 0.13384184770518204},  {12, 15, -0.5818472032166733},
                                {13, 5, 0.4067492684822416},    {13, 7, 0.6145083504657445},
                                {13, 23, 0.6484728120335224},   {13, 27, -0.5647019387176088},
                                {13, 31, -0.17105950036589912}, {13, 32, -0.3760530582947208},
                                {14, 2, 0.6549275526522451},    {14, 6, -0.041457105533319494},
                                {14, 8, 0.9678954161763459},    {14, 27, 0.49313614274746154}};
  const auto matrix = [&](bool calm) {
    MatrixBuilder builder;
    const auto n = static_cast<Index>(h.size());
    for (Index k = 0; k < n; ++k) builder.add(k, k, calm ? std::max(h[k], 1.0) : h[k]);
    for (const Entry& entry : j) builder.add(n + entry.row, entry.column, entry.value);
    for (Index i = 0; i < 15; ++i) builder.add(n + i, n + i, -1e-12);
    return builder.build(n + 15);
  };
  return {matrix(false), matrix(true)};
}

TEST(CInterface, GivesTheSameStatusAfterCalmerValues) {
  // After calmer values the handle keeps an analysis that pivots in another order, and its root
  // takes other pivots below the threshold; where the other scaling's order counts alike, they
  // settle the count either way.
  const ScopedEnvironment refine("ORVEX_REFINE", "off");
  const auto [late, calm] = late_and_calm_kkt();
  const Handle fresh = handle_with(late);
  const int32_t alone = orvex_factor(fresh.get(), 1, 15);
  const Handle seen = handle_with(calm);
  ASSERT_EQ(orvex_factor(seen.get(), 1, 15), ORVEX_SUCCESS);
  std::copy(late.values().begin(), late.values().end(), orvex_values_ptr(seen.get()));
  EXPECT_EQ(orvex_factor(seen.get(), 1, 15), alone);
  EXPECT_EQ(orvex_num_neg(seen.get()), 15);
}

/// [[B, B·E], [Eᵀ·B, Eᵀ·B·E]] for a diagonal B of 30 powers of four, 12 of them negative, and E
/// taking a copy of every third of its columns: once a column is eliminated, its copy leaves a
/// pivot of exactly zero under any scaling by powers of two.
CscMatrix with_copied_columns() {
  MatrixBuilder builder;
  const auto b = [](Index i) {
    return (i % 5 < 2 ? -1.0 : 1.0) * std::ldexp(1.0, 2 * (i % 7) - 6);
  };
  for (Index i = 0; i < 30; ++i) builder.add(i, i, b(i));
  for (Index t = 0; t < 10; ++t) {
    builder.add(30 + t, 30 + t, b(3 * t));
    builder.add(30 + t, 3 * t, b(3 * t));
  }
  return builder.build(40);
}

/// Cᵀ·B·C for that B and an integer C of 30 rows and 40 columns: the ten zero pivots come out of
/// rounding, with signs that no test can trust.
CscMatrix rank_30_of_40() {
  Random random(4);
  std::vector<double> c(30 * 40);
  for (double& entry : c) entry = static_cast<double>(random.below(5)) - 2.0;
  MatrixBuilder builder;
  for (Index i = 0; i < 40; ++i) {
    for (Index j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Index k = 0; k < 30; ++k) {
        sum += c[k * 40 + i] * (k % 5 < 2 ? -1.0 : 1.0) * c[k * 40 + j];
      }
      builder.add(i, j, sum);
    }
  }
  return builder.build(40);
}

TEST(CInterface, TellsAnExactZeroPivotFromADoubtfulOne) {
  // A pivot that is zero is counted as a zero eigenvalue whatever the threshold says: no sign
  // rests on it, so the factorization succeeds, at once and again, with the exact count. A root
  // that takes rounding with its sign says so.
  struct Case {
    const char* name;
    CscMatrix matrix;
    int32_t negative;
  };
  const Case exact[] = {
      {"[[1, 1], [1, 1]]", from_lower_rows({{1}, {1, 1}}), 0},
      {"copied columns", with_copied_columns(), 12},
  };
  for (const Case& c : exact) {
    SCOPED_TRACE(c.name);
    const Handle handle = handle_with(c.matrix);
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(orvex_factor(handle.get(), 1, c.negative), ORVEX_SUCCESS);
      EXPECT_EQ(orvex_num_neg(handle.get()), c.negative);
    }
  }
  const Handle rounding = handle_with(rank_30_of_40());
  const int32_t status = orvex_factor(rounding.get(), 1, 12);
  EXPECT_TRUE(status == ORVEX_UNSTABLE ||
              (status == ORVEX_SUCCESS && orvex_num_neg(rounding.get()) == 12));
}

TEST(CInterface, SucceedsWhereNoPivotIsInDoubt) {
  // Late in an interior point, equilibrated, the tiny barrier entries meet the dense rows in
  // large fronts: pivots from hundreds of updates, each well above their rounding, and a count
  // that holds. The solves need no refinement.
  const ScopedEnvironment plain("ORVEX_REFINE", "off");
  const Sample star = late_star_kkt(1200, 300);
  const Handle handle = handle_with(star.matrix);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(orvex_factor(handle.get(), 1, star.inertia.negative), ORVEX_SUCCESS);
    std::vector<double> x0(star.matrix.n());
    for (std::size_t i = 0; i < x0.size(); ++i) x0[i] = std::cos(static_cast<double>(i));
    std::vector<double> b(x0.size(), 0.0);
    star.matrix.sym_matvec(x0, b);
    std::vector<double> x = b;
    ASSERT_EQ(orvex_solve(handle.get(), 1, x.data()), ORVEX_SUCCESS);
    EXPECT_LT(backward_error(star.matrix, b, x), 1e-8);
  }
}

/// The backward error of the handle's solve of K·x = K·x₀, for x₀ of entries of several sizes and
/// both signs, with refinement as `refine` says.
double solve_error(orvex_handle* handle, const CscMatrix& matrix, const char* refine) {
  const ScopedEnvironment refinement("ORVEX_REFINE", refine);
  std::vector<double> x0(matrix.n());
  for (std::size_t i = 0; i < x0.size(); ++i) x0[i] = (i % 2 == 0 ? 1.0 : -2.0) * (1.0 + i % 7);
  std::vector<double> b(x0.size(), 0.0);
  matrix.sym_matvec(x0, b);
  std::vector<double> x = b;
  EXPECT_EQ(orvex_solve(handle, 1, x.data()), ORVEX_SUCCESS);
  return backward_error(matrix, b, x);
}

TEST(CInterface, KeepsHalfOfTheDigitsWithoutRefinementOrSaysSo) {
  // Tiny barrier entries that the matching pairs with themselves are taken as pivots before the
  // rows beside them, which grow by their inverse: unrefined, the solves keep few digits where
  // equilibration, which delays the tiny pivots until they pair with a row, keeps most. A status
  // of success promises half of the digits, and refinement reaches the rounding level, also
  // beside entries of 1e-300, whose first solution is some 1e280.
  const Sample samples[] = {late_saddle_kkt(1500, 750, 0.35),
                            late_saddle_kkt(1500, 750, 0.5),
                            tiny_quasi_definite_kkt(1200, 600, 1e-12, 0.5, 1),
                            tiny_quasi_definite_kkt(1200, 600, 1e-300, 0.5, 2),
                            late_quasi_definite_kkt(1200, 600),
                            late_rows_kkt(1500, 600, 6, 8, 1.0)};
  const double half_of_the_digits = 0x1p-26;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    const Handle handle = handle_with(sample.matrix);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      const int32_t status = [&] {
        const ScopedEnvironment plain("ORVEX_REFINE", "off");
        return orvex_factor(handle.get(), 1, sample.inertia.negative);
      }();
      EXPECT_THAT(status, ::testing::AnyOf(ORVEX_SUCCESS, ORVEX_UNSTABLE));
      const double unrefined = solve_error(handle.get(), sample.matrix, "off");
      if (status == ORVEX_SUCCESS) {
        EXPECT_LT(unrefined, half_of_the_digits);
      }
      EXPECT_LT(solve_error(handle.get(), sample.matrix, "on"), 1e-14);
    }
  }
}

TEST(CInterface, RefinesUnlessSwitchedOff) {
  const Handle handle = handle_with(from_lower_rows({{4}}));
  orvex_factor(handle.get(), 0, 0);
  orvex_values_ptr(handle.get())[0] = 4.001;
  for (const auto& [value, expected] : {std::pair{"off", 0.25}, {"OFF", 1 / 4.001}}) {
    const ScopedEnvironment refine("ORVEX_REFINE", value);
    double x = 1.0;
    orvex_solve(handle.get(), 1, &x);
    EXPECT_DOUBLE_EQ(x, expected);
  }
}

TEST(CInterface, SurvivesAFailedAllocationAnywhere) {
  // Large enough to be factored in parallel, so that some of the failures strike a worker.
  const Sample sample = control_kkt({36, 36});
  const std::vector<double> b = Random().vector(sample.matrix.n());
  for (long allocation = 1;; allocation += 2) {
    const Handle handle = handle_with(sample.matrix);
    std::vector<double> x = b;
    allocations_until_failure = allocation;
    const bool solved = orvex_factor(handle.get(), 1, sample.inertia.negative) == ORVEX_SUCCESS &&
                        orvex_solve(handle.get(), 1, x.data()) == ORVEX_SUCCESS;
    const bool struck = allocations_until_failure.exchange(0) <= 0;
    if (!solved) {
      ASSERT_TRUE(struck);
      ASSERT_EQ(orvex_factor(handle.get(), 1, sample.inertia.negative), ORVEX_SUCCESS);
      ASSERT_EQ(orvex_solve(handle.get(), 1, x.data()), ORVEX_SUCCESS);
    }
    ASSERT_LT(backward_error(sample.matrix, b, x), 1e-13);
    if (!struck) break;
  }
}

TEST(CInterface, WritesItsTraceLines) {
  const ScopedEnvironment trace("ORVEX_FACTOR_TRACE", "on");
  const ScopedEnvironment debug("ORVEX_AUTO_CB_DEBUG", "");
  const Handle handle = handle_with(from_lower_rows({{1}, {2, 1}}));
  for (const std::string previous : {"None", "Some.0."}) {
    EXPECT_THAT(standard_error_of([&] { orvex_factor(handle.get(), 0, 0); }),
                MatchesRegex(".auto-cb. not armed: prev_max_n_delayed_in=" + previous +
                             " n=2 β=0.050\n.orvex factor. n=2 nnz=3 [0-9]+[.][0-9] ms snodes=1 "
                             "sum_delayed=0 max_delayed=0 status=Success\n"));
  }
}

LdltSettings settings_with(const char* variable, const char* value) {
  const ScopedEnvironment environment(variable, value);
  return settings_from_environment();
}

TEST(CInterface, TakesOnlySensibleSettingsFromTheEnvironment) {
  EXPECT_EQ(settings_with("ORVEX_SCALING", "MC64").scaling, ScalingStrategy::Mc64Symmetric);
  EXPECT_EQ(standard_error_of([] { settings_with("ORVEX_SCALING", "Mc-64"); }),
            "warning: ORVEX_SCALING=\"Mc-64\" not recognized; falling back to default\n");
  EXPECT_EQ(settings_with("ORVEX_PIVTOL", "0").pivoting.pivtol, 0.0);
  EXPECT_EQ(settings_with("ORVEX_PIVTOL", "-1").pivoting.pivtol, 1e-8);
  EXPECT_EQ(settings_with("ORVEX_PIVTOL", "inf").pivoting.pivtol, 1e-8);
  EXPECT_EQ(settings_with("ORVEX_STATIC_PIVOT", "1e-6").static_pivot, 1e-6);
  EXPECT_EQ(settings_with("ORVEX_STATIC_PIVOT", "0").static_pivot, std::nullopt);
  EXPECT_EQ(settings_with("ORVEX_AUTO_CB_BETA", "-0").auto_cb_beta, std::nullopt);
  EXPECT_EQ(settings_with("ORVEX_AUTO_CB_BETA", "much").auto_cb_beta, 0.05);
  EXPECT_EQ(settings_with("ORVEX_CASCADE_BREAK", "yes").auto_cb_beta, std::nullopt);
  EXPECT_TRUE(settings_with("ORVEX_WARN_PARTIAL_SINGULAR", "true").warn_partial_singular);
  EXPECT_FALSE(settings_with("ORVEX_PARALLEL", "no").parallel);
  EXPECT_TRUE(settings_with("ORVEX_PARALLEL", "No").parallel);
}

}  // namespace
}  // namespace orvex
