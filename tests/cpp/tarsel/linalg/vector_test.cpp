/*
 * Checks vector operations against plain loops over copied-out entries, for the different ways a
 * vector can hold them. for_all_operands() builds the operand triples, kOperations pairs each call
 * with its formula for a single entry, and expect_reductions_match_entries() compares dot
 * products, norms and extrema. The reductions are requested before and after a change, so a
 * remembered result that outlives its entries is caught. Further tests cover NaN, overflow,
 * misuse, tags drawn by several threads, and the cache that finds results by the state of their
 * inputs.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "base/extrema.h"
#include "support/vectors.h"
#include "tarsel/linalg/cache.h"

namespace tarsel::testing {
namespace {

using base::kInfinity;
using base::kNaN;
using ::testing::ElementsAre;

/// The ways in which a vector can hold its entries.
enum class Form { Stored, Homogeneous, SpelledOut, Compound, MixedCompound };

/// Entries of both signs; `seed` tells the operands of one operation apart.
void fill(DenseVector& vector, bool homogeneous, int seed) {
  // Even seeds give a positive constant and odd ones a negative: 2, 5 and 8 become 3.5, -2.5 and
  // 9.5.
  if (homogeneous) return vector.set(seed % 2 == 0 ? 1.5 + seed : -0.5 * seed);
  int i = 0;
  // The argument of the sine is a positive whole number, which is never a multiple of π, so no
  // entry is zero. The quotients, reciprocals and signs in kOperations depend on that.
  for (double& entry : vector.values_for_overwrite()) entry = 3.0 * std::sin(1.0 + seed + 2 * i++);
}

OwnedVector sample(Form form, Index dim, int seed) {
  // Relies on the order of the enumerators: the compound forms must stay last.
  if (form >= Form::Compound) {
    // The middle block is always empty. Length 70 splits into 23, 0 and 47, and length 1 into 0, 0
    // and 1.
    auto vector = CompoundVectorSpace{{dim / 3, 0, dim - dim / 3}}.make_new_compound();
    for (Index i = 0; i < vector->n_comps(); ++i) {
      fill(vector->comp_mut(i), form == Form::MixedCompound && i == 0, seed + i);
    }
    return vector;
  }
  auto vector = DenseVectorSpace{dim}.make_new();
  fill(*vector, form != Form::Stored, seed);
  // Requests the entries of a homogeneous vector as an array, so that the constant has also been
  // written out.
  if (form == Form::SpelledOut) (void)vector->values();
  return vector;
}

/// Calls check(x, y, z) for all combinations of forms, at lengths on both sides of the limits of
/// inline storage and of remembered dot products.
void for_all_operands(const std::function<void(Vector&, Vector&, Vector&)>& check) {
  // Dense and compound forms are kept apart, because an operation on one kind rejects operands of
  // the other.
  const std::vector<std::vector<Form>> kinds = {{Form::Stored, Form::Homogeneous, Form::SpelledOut},
                                                {Form::Compound, Form::MixedCompound}};
  for (const Index dim : {0, 1, 8, 9, 70}) {
    for (const auto& forms : kinds) {
      const std::size_t count = forms.size();
      // The digits of choice in base count select the three forms: with three forms, choice 5
      // gives SpelledOut for x, Homogeneous for y and Stored for z.
      for (std::size_t choice = 0; choice < count * count * count; ++choice) {
        SCOPED_TRACE(::testing::Message() << "dim " << dim << ", forms " << choice << '/' << count);
        check(*sample(forms[choice % count], dim, 2),
              *sample(forms[choice / count % count], dim, 5),
              *sample(forms[choice / count / count], dim, 8));
      }
    }
  }
}

void expect_reductions_match_entries(const Vector& x, const Vector& y) {
  const Numbers xs = read_flat(x);
  const Numbers ys = read_flat(y);
  double dot = 0, squares = 0, asum = 0, sum = 0, amax = 0, step = 1;
  // These starting values are also the expected results for a vector without entries. The maximum
  // starts at lowest() because numeric_limits::min() is a positive number.
  double max = std::numeric_limits<double>::lowest(), min = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    dot += xs[i] * ys[i];
    squares += xs[i] * xs[i];
    asum += std::abs(xs[i]);
    sum += xs[i];
    amax = std::max(amax, std::abs(xs[i]));
    max = std::max(max, xs[i]);
    min = std::min(min, xs[i]);
    // Only entries that y lowers limit the step, and it is capped at 1. For x = 3.5 and y = -2.5
    // the quotient is 1.26, so the step stays 1.
    if (ys[i] < 0) step = std::min(step, -0.9 * xs[i] / ys[i]);
  }
  // The tolerance grows with the size of the entries, since rounding errors in the sums and dot
  // products do too.
  EXPECT_THAT((Numbers{x.dot(y), y.dot(x), x.dot(x), x.nrm2(), x.asum(), x.sum(), x.amax(), x.max(),
                       x.min(), x.frac_to_bound(0.9, y)}),
              is_near({dot, dot, squares, std::sqrt(squares), asum, sum, amax, max, min, step},
                      1e-13 * (1 + squares + asum)));
  EXPECT_TRUE(x.has_valid_numbers());
}

struct Operation {
  const char* name;
  // Plain function pointers suffice, because the lambdas made by OPERATION capture nothing.
  void (*on_vectors)(Vector& x, const Vector& y, const Vector& z);
  double (*on_entries)(double x, double y, double z);
};

// The names x, y and z mean vectors in the call and single entries in the formula. The text of the
// call doubles as the name shown in a failure trace.
#define OPERATION(call, formula)                                                         \
  Operation {                                                                            \
#call, [](Vector & x, [[maybe_unused]] const Vector& y,                              \
              [[maybe_unused]] const Vector&                                             \
                  z) { call; }, []([[maybe_unused]] double x, [[maybe_unused]] double y, \
                                   [[maybe_unused]] double z) { return formula; }        \
  }

// Some calls pass x as its own operand, and zero coefficients are listed separately from others.
// The last call needs its extra parentheses: a bare comma between the two steps would split the
// macro argument.
const Operation kOperations[] = {
    OPERATION(x.set(4), 4.0),
    OPERATION(x.copy(y), y),
    OPERATION(x.scal(-2), -2 * x),
    OPERATION(x.add_scalar(3), x + 3),
    OPERATION(x.axpy(2, y), x + 2 * y),
    OPERATION(x.axpy(2, x), 3 * x),
    OPERATION(x.add_one_vector(2, y, 0), 2 * y),
    OPERATION(x.add_one_vector(2, y, 3), 2 * y + 3 * x),
    OPERATION(x.add_two_vectors(2, y, -3, z, 0), 2 * y - 3 * z),
    OPERATION(x.add_two_vectors(2, y, -3, z, 0.5), 2 * y - 3 * z + 0.5 * x),
    OPERATION(x.add_two_vectors(0, y, -3, z, 1), x - 3 * z),
    OPERATION(x.add_two_vectors(2, x, -3, z, 0), 2 * x - 3 * z),
    OPERATION(x.add_vector_quotient(2, y, z, 0), 2 * y / z),
    OPERATION(x.add_vector_quotient(2, y, z, -1), 2 * y / z - x),
    OPERATION(x.element_wise_divide(y), x / y),
    OPERATION(x.element_wise_multiply(y), x* y),
    OPERATION(x.element_wise_select(y), x > 0 ? y : -y),
    OPERATION(x.element_wise_max(y), x > y ? x : y),
    OPERATION(x.element_wise_min(y), x < y ? x : y),
    OPERATION(x.element_wise_reciprocal(), 1 / x),
    OPERATION(x.element_wise_sgn(), x / std::abs(x)),
    OPERATION((x.element_wise_abs(), x.element_wise_sqrt()), std::sqrt(std::abs(x))),
};

TEST(Vector, EveryOperationMatchesPlainArithmeticAndRefreshesCachedResults) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    for_all_operands([&](Vector& x, Vector& y, Vector& z) {
      // All three operands are copied out before the call, since x is overwritten and may also be
      // an input.
      Numbers expected = read_flat(x);
      const Numbers ys = read_flat(y);
      const Numbers zs = read_flat(z);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = operation.on_entries(expected[i], ys[i], zs[i]);
      }
      expect_reductions_match_entries(x, y);
      const Tag before = x.tag();

      operation.on_vectors(x, y, z);

      EXPECT_THAT(read_flat(x), is_near(expected));
      // The tag must change even when the vector is empty and no entry could differ.
      EXPECT_NE(x.tag(), before);
      expect_reductions_match_entries(x, y);
    });
  }
}

TEST(Vector, DirectWritesRefreshCachedResults) {
  for_all_operands([](Vector& x, Vector& y, Vector& z) {
    expect_reductions_match_entries(x, y);
    // Only y changes here, so a dot product remembered for x and y has to notice a change in its
    // second operand too.
    write_flat(y, read_flat(z));
    expect_reductions_match_entries(x, y);

    Numbers expected = read_flat(x);
    double logs = 0;
    // 1 + entry² is at least 1, which keeps the logarithms defined. The blocks below are rewritten
    // with the same expression, so exact equality can be demanded.
    for (double& entry : expected) logs += std::log(entry = 1 + entry * entry);
    for (DenseVector& block : dense_blocks_mut(x)) {
      for (double& entry : block.values_mut()) entry = 1 + entry * entry;
    }
    EXPECT_EQ(read_flat(*x.make_new_copy()), expected);
    EXPECT_NEAR(x.sum_logs(), logs, 1e-12);
    expect_reductions_match_entries(x, y);
  });
}

TEST(Vector, ZeroCoefficientsKeepUnwrittenAndInfiniteOperandsOut) {
  const DenseVector y = dense({1, 2});
  const DenseVector unwritten(2);
  DenseVector x(2);
  // Neither x nor unwritten has entries yet, so a zero coefficient must mean that the operand is
  // not read. In the next call plain arithmetic would turn 0·∞ into NaN.
  x.add_two_vectors(2, y, 0, unwritten, 0);
  x.axpy(0, dense({kInfinity, kNaN}));
  EXPECT_THAT(x.to_vec(), ElementsAre(2, 4));

  x.set(kNaN);
  x.add_vector_quotient(1, y, dense({4, 4}), 0);
  EXPECT_THAT(x.to_vec(), ElementsAre(0.25, 0.5));
}

TEST(Vector, AmaxCarriesNaNFromEveryPosition) {
  for (std::size_t position = 0; position < 7; ++position) {
    Numbers entries = {1, -9, 3, kInfinity, 5, 6, 7};
    // NaN has to win over the infinity in the list too, and in the compound vector over larger
    // finite entries before and after it.
    entries[position] = kNaN;
    EXPECT_TRUE(std::isnan(dense(entries).amax()));
    EXPECT_TRUE(std::isnan(compound({{8}, entries, {20}})->amax()));
    EXPECT_FALSE(compound({{8}, entries})->has_valid_numbers());
  }
  EXPECT_TRUE(std::isnan(DenseVector(3, kNaN).amax()));
}

TEST(Vector, OtherOperationsPassOverNaN) {
  // A comparison with NaN is false, so a NaN in a later position is passed over while a leading
  // one remains the maximum.
  EXPECT_EQ(dense({5, kNaN}).max(), 5);
  EXPECT_TRUE(std::isnan(dense({kNaN, 5}).max()));
  EXPECT_EQ(compound({{kNaN}, {}, {5}})->min(), 5);
  // The first two pairs contain a NaN and set no limit; the third gives 0.5·1/2 = 0.25.
  EXPECT_EQ(dense({1, kNaN, 1}).frac_to_bound(0.5, dense({kNaN, -9, -2})), 0.25);

  DenseVector x = dense({kNaN, 1, 0, -3});
  // Zero stays zero and NaN stays NaN. The formula in kOperations leaves these cases out, as its
  // operands contain neither.
  x.element_wise_select(DenseVector(4, 2.0));
  EXPECT_THAT(x.to_vec(), is_near({kNaN, 2, 0, -2}));
  x.element_wise_max(dense({7, kNaN, 0, -3}));
  EXPECT_THAT(x.to_vec(), ElementsAre(7, 2, 0, -2));
  // Negative zero and NaN both have sign 0; the comparison does not tell the two zeros apart.
  x.set_values(Numbers{-0.0, kNaN, 2, -3});
  x.element_wise_sgn();
  EXPECT_THAT(x.to_vec(), ElementsAre(0, 0, 1, -1));
}

TEST(DenseVector, SumsAreTakenInIndexOrderAndNormsDoNotOverflow) {
  Numbers entries(32, 1.0);
  // Neighbouring doubles at 1e16 are 2 apart, so each 1 added in index order is rounded away.
  // Summing the ones separately first would give a larger result.
  entries[0] = 1e16;
  EXPECT_EQ(dense(entries).sum(), 1e16);
  EXPECT_EQ(dense(entries).asum(), 1e16);
  EXPECT_EQ(dense(entries).dot(dense(Numbers(32, 1.0))), 1e16);
  // The squares, 9e400 and 16e400, exceed the range of double, and those in the next line fall
  // below it, so the norm cannot be formed from plain squares.
  EXPECT_DOUBLE_EQ(dense({3e200, -4e200}).nrm2(), 5e200);
  EXPECT_DOUBLE_EQ(dense({3e-200, 0, 4e-200}).nrm2(), 5e-200);
  // Both entries are finite, but their sum overflows, and that counts as invalid.
  EXPECT_FALSE(dense({1e308, 1e308}).has_valid_numbers());
}

TEST(DenseVector, StaysHomogeneousUntilEntriesDiffer) {
  DenseVector x(20);
  EXPECT_THAT(x.to_vec(), ::testing::IsEmpty());
  // Asking an unwritten vector for writable entries fills it with zeros.
  EXPECT_EQ(numbers(x.values_mut()), Numbers(20, 0.0));
  // The operand with coefficient 0 may even be of another kind and dimension. The result 2·3 = 6
  // is the same for all entries.
  x.add_two_vectors(2, DenseVector(20, 3.0), 0, *compound({{1}}), 0);
  EXPECT_EQ(numbers(x.values()), Numbers(20, 6.0));
  // Reading the entries through values() in between does not end the homogeneous state.
  x.scal(0.5);
  EXPECT_TRUE(x.homogeneous());
  EXPECT_EQ(numbers(x.values()), Numbers(20, 3.0));
  EXPECT_DOUBLE_EQ(x.sum_logs(), 20 * std::log(3.0));
}

TEST(DenseVector, WithoutEntriesHasNothingToBecomeInvalid) {
  DenseVector empty(0);
  empty.scal(kInfinity);
  empty.set(kNaN);
  EXPECT_TRUE(empty.has_valid_numbers());
  EXPECT_EQ(empty.nrm2(), 0);
}

TEST(Vector, MisuseIsAnInternalErrorThatChangesNothing) {
  DenseVector x = dense({1, 2});
  const OwnedVector blocks = compound({{1}, {2}});
  EXPECT_THAT([&] { x.axpy(1, *blocks); }, fails_with("is not a DenseVector"));
  EXPECT_THAT([&] { blocks->copy(x); }, fails_with("is not a CompoundVector"));
  // The total dimension is 2 on both sides; it is the division into blocks that has to match.
  EXPECT_THAT([&] { blocks->copy(*compound({{1, 2}})); }, fails_with("too few components"));
  EXPECT_THAT([&] { x.copy(dense({1})); }, fails_with("differ in dimension"));
  EXPECT_THAT([&] { x.copy(DenseVector(2)); }, fails_with("before it has values"));
  EXPECT_THAT([&] { x.set_values(Numbers(3)); }, fails_with("one value for each entry"));
  EXPECT_THAT([&] { (void)as_compound(*blocks).comp_mut(2); }, fails_with("out of range"));
  EXPECT_THAT(x.to_vec(), ElementsAre(1, 2));
}

TEST(Tag, NeverRepeatsAcrossThreadsAndVectorsMayOutliveTheirThread) {
  constexpr std::size_t kThreads = 3;
  constexpr std::size_t kDraws = 70'000;
  std::vector<std::uint64_t> tags(kThreads * kDraws);
  std::vector<OwnedVector> made(kThreads);
  {
    // Leaving this scope joins the threads, so the tags and vectors can be read afterwards without
    // a lock.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it. Each thread writes only its
      // own slice of tags and its own element of made.
      threads.emplace_back([&, t] {
        for (std::size_t k = 0; k < kDraws; ++k) tags[t * kDraws + k] = Tag::next().value;
        made[t] = dense({1, 2}).make_new_copy()->make_new_copy();
      });
    }
  }
  std::sort(tags.begin(), tags.end());
  // After sorting, the first tag is the smallest, so this shows that 0 is never drawn; a repeated
  // tag would now sit next to its twin.
  EXPECT_GT(tags.front(), 0U);
  EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end());
  for (const OwnedVector& vector : made) EXPECT_EQ(vector->sum(), 3);
}

TEST(Cache, MatchesOnlyTheSameInputsInTheSameOrderAndState) {
  DenseVector x = dense({1});
  const DenseVector y = dense({1});
  Cache<int, 3, 4> cache;
  cache.add(cache_key(x, y, 0.0), 1);
  // NaN differs from itself, so this entry can be added but not found again.
  cache.add(cache_key(x, y, kNaN), 2);
  // Numbers are compared by value, so 0.0 and -0.0 make the same key.
  EXPECT_THAT(cache.lookup(cache_key(x, y, -0.0)), ::testing::Pointee(1));
  EXPECT_EQ(cache.lookup(cache_key(y, x, 0.0)), nullptr);
  EXPECT_EQ(cache.lookup(cache_key(x, y, 2.5)), nullptr);
  EXPECT_EQ(cache.lookup(cache_key(x, y, kNaN)), nullptr);
  // Scaling by 1 leaves the entry as it was but still counts as a change of state, so the key no
  // longer matches.
  x.scal(1.0);
  EXPECT_EQ(cache.lookup(cache_key(x, y, 0.0)), nullptr);
}

TEST(Cache, EvictsInOrderOfAdditionWhateverWasUsed) {
  Cache<int, 1, 3> cache;
  int computed = 0;
  std::vector<int> results;
  // Three results fit. Input 3 pushes out 0, the oldest addition, although 0 was used just before;
  // 1 is still found, and the last 0 is computed anew as 5.
  for (const double input : {0, 1, 2, 0, 3, 1, 0}) {
    results.push_back(cache.get_or_compute(cache_key(input), [&] { return ++computed; }));
  }
  EXPECT_THAT(results, ElementsAre(1, 2, 3, 1, 4, 2, 5));
  cache.clear();
  EXPECT_EQ(cache.lookup(cache_key(0.0)), nullptr);
}

}  // namespace
}  // namespace tarsel::testing
