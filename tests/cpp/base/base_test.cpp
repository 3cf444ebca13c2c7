/*
 * Tests the helpers that other code builds on: maxima and minima with NaN, numbers to and from
 * text, trimming and JSON quoting, and the thread pool. The numeric tests pin down edge cases,
 * such as NaN in either argument or the last integer that fits. The pool tests count visits and
 * running tasks with atomics, since their lambdas run on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "base/extrema.h"
#include "base/number_text.h"
#include "base/text.h"
#include "base/thread_pool.h"

namespace base {
namespace {

TEST(Extrema, NormCarriesNaNFromEveryPosition) {
  // Moves the special entry through all 11 places, so that a norm computed in chunks is also
  // checked in its remainder.
  for (std::size_t position = 0; position < 11; ++position) {
    std::vector<double> x(11, 1.0);
    x[position] = -3;
    EXPECT_EQ(norm_inf(x), 3);
    // The neighbour, wrapping from place 10 to place 0, is infinite: NaN must win even over the
    // largest value. The NaN is negated because its sign must not matter.
    x[(position + 1) % x.size()] = kInfinity;
    x[position] = -kNaN;
    EXPECT_TRUE(std::isnan(norm_inf(x)));
  }
  EXPECT_EQ(norm_inf({}), 0);
}

TEST(Extrema, TreatNaNAlikeOnEitherSide) {
  for (const auto& [a, b] : {std::pair(kNaN, 2.0), std::pair(2.0, kNaN)}) {
    EXPECT_EQ(max_ignoring_nan(a, b), 2);
    EXPECT_EQ(min_ignoring_nan(a, b), 2);
    EXPECT_TRUE(std::isnan(max_carrying_nan(a, b)));
    EXPECT_TRUE(std::isnan(min_carrying_nan(a, b)));
  }
}

TEST(NumberText, WritesEachForm) {
  // The columns after the value belong to decimal_text, exponent_text, exponent_text with three
  // digits, and real_text. The last switches form with size: 1e-4 is written as 0.0001 but 1e-8
  // keeps its exponent.
  const struct {
    double value;
    const char *decimal, *exponent, *three_digits, *real;
  } cases[] = {
      {0, "0", "0e0", "0.000e0", "0.0"},
      {-12.5, "-12.5", "-1.25e1", "-1.250e1", "-12.5"},
      {1e-8, "0.00000001", "1e-8", "1.000e-8", "1e-8"},
      {1e-4, "0.0001", "1e-4", "1.000e-4", "0.0001"},
      {-1.5e23, "-150000000000000000000000", "-1.5e23", "-1.500e23", "-1.5e23"},
      {-kInfinity, "-inf", "-inf", "-inf", "-inf"},
      {kNaN, "NaN", "NaN", "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decimal_text(c.value), c.decimal);
    EXPECT_EQ(exponent_text(c.value), c.exponent);
    EXPECT_EQ(exponent_text(c.value, 3), c.three_digits);
    EXPECT_EQ(real_text(c.value), c.real);
  }
}

TEST(NumberText, ShortestFormsReadBackExactly) {
  std::mt19937_64 bits(1);
  for (int trial = 0; trial < 2000; ++trial) {
    // Any 64 random bits make a double, so very large, tiny and subnormal values occur too. The
    // fixed seed repeats the same values on each run.
    const auto value = std::bit_cast<double>(bits());
    // NaN is unequal to itself and could not pass the comparison below.
    if (std::isnan(value)) continue;
    for (const auto& text : {decimal_text(value), exponent_text(value), real_text(value)}) {
      EXPECT_EQ(parse_double(text), value) << text;
    }
  }
}

TEST(NumberText, ParsesWholeTextsOnly) {
  EXPECT_EQ(parse_double("+.5"), 0.5);
  EXPECT_EQ(parse_double("-Infinity"), -kInfinity);
  // A number too large in size becomes an infinity, and one too small becomes 0; neither counts as
  // a failure to parse.
  EXPECT_EQ(parse_double("-1e999"), -kInfinity);
  EXPECT_EQ(parse_double("1000e-999"), 0.0);
  for (const char* text : {"", "+", "+-1", "1 ", "1e", "0x10", "nan(1)"}) {
    EXPECT_FALSE(parse_double(text)) << text;
  }
  // The smallest int must parse although its digits without the sign, 2147483648, do not fit, as
  // the next list shows.
  EXPECT_EQ(parse_integer<int>("-2147483648"), -2147483648);
  for (const char* text : {"2147483648", "+", "4 2", "1.0"}) {
    EXPECT_FALSE(parse_integer<int>(text)) << text;
  }
}

TEST(Text, KnowsUnicodeWhiteSpaceAndJsonEscapes) {
  // The no-break space and the ideographic space are trimmed at the ends, while the space inside
  // stays.
  EXPECT_EQ(trim("\u00A0 μ a\t\u3000"), "μ a");
  EXPECT_EQ(trim("  "), "");
  EXPECT_EQ(json_string("a\"\\\n\x01"), R"("a\"\\\n\u0001")");
}

TEST(ThreadPool, RunsNestedWorkOnceWithinItsThreadCount) {
  ThreadPool pool(3);
  std::vector<std::atomic<int>> visits(400);
  std::atomic<int> running = 0;
  pool.run([&] {
    TaskGroup group;
    for (std::size_t block = 0; block < 20; ++block) {
      group.run([&, block] {
        parallel_for(20, [&](std::size_t i) {
          // The count includes the thread itself, so it may reach 3 but not 4, even with loops
          // nested in tasks. The sleep keeps threads in this section long enough to overlap.
          EXPECT_LE(++running, 3);
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          --running;
          // Block 3 with i = 7 marks place 67. The 20 · 20 pairs fill the 400 places without
          // overlap, so a count other than 1 means lost or repeated work.
          ++visits[20 * block + i];
        });
      });
    }
    group.wait();
  });
  for (const auto& count : visits) EXPECT_EQ(count, 1);
}

TEST(ThreadPool, HandsExceptionsToTheWaitingThread) {
  const auto fail_once = [](std::size_t i) {
    // One index among the 100 fails, and the exception must come out of the call that waits, with
    // its type kept.
    if (i == 57) throw std::bad_alloc();
  };
  EXPECT_THROW(parallel_for(100, fail_once), std::bad_alloc);
  TaskGroup group;
  group.run([&] { fail_once(57); });
  EXPECT_THROW(group.wait(), std::bad_alloc);
}

}  // namespace
}  // namespace base
