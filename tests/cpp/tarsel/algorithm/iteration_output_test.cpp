/*
 * Pins the exact text of an iteration row, whose layout must hold for NaN, infinities and long
 * exponents too.
 */
#include "tarsel/algorithm/iteration_output.h"

#include <gtest/gtest.h>

#include "base/extrema.h"

namespace tarsel {
namespace {

TEST(IterationRow, KeepsItsColumnsForOrdinaryAndExtremeValues) {
  // The fifth and seventh numbers appear as base-10 logarithms; a zero in the seventh prints a
  // dash.
  EXPECT_EQ(format_iteration_row({3, 1.2345678, 0.001, 0.25, 0.1, 0.5, 0.0, 1.0, 0.5, 'h', 2}, 'r'),
            "   3r 1.2345678e+00 1.00e-03 2.50e-01   -1.0 5.00e-01      - 1.00e+00 5.00e-01h  2");
  EXPECT_EQ(
      format_iteration_row(
          {12345, base::kNaN, 1e-100, base::kInfinity, 0.0, 9.999, 1e-4, -0.0, 1.0, 'R', 12}),
      "12345            NaN 1.00e-100      inf   -inf 1.00e+01   -4.0 -0.00e+00 1.00e+00R 12");
}

}  // namespace
}  // namespace tarsel
