#include "tarsel/convex/vector_ops.h"

#include <array>
#include <cstddef>

#include "base/vectorized.h"

namespace tarsel::convex {

double dot(ConstSlice a, ConstSlice b) {
  // Independent partial sums keep the adder busy; their number is fixed, so the rounding is too.
  constexpr std::size_t kLanes = 4;
  std::array<double, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= a.size(); i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) lanes[lane] += a[i + lane] * b[i + lane];
  }
  double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

BASE_VECTORIZED void axpy(double alpha, ConstSlice x, Slice y) {
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += alpha * x[i];
}

void scale(double alpha, Slice x) {
  for (double& value : x) value *= alpha;
}

}  // namespace tarsel::convex
