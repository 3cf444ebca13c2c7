/*
 * Plain loops over spans, which take their length from one argument and do not check the other.
 */
#include "tarsel/linalg/blas1.h"

#include <cmath>
#include <cstddef>

namespace tarsel::blas1 {

double dot(std::span<const double> x, std::span<const double> y) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
  return sum;
}

double nrm2(std::span<const double> x) {
  if (x.size() == 1) return std::abs(x[0]);
  // The squares seen so far add up to scale²·squares, where scale is their largest root.
  double scale = 0.0;
  double squares = 1.0;
  for (const double entry : x) {
    // A leading zero would otherwise reach the division below with scale still 0 and give NaN. If
    // no entry is nonzero, the result is 0 · √1 = 0.
    if (entry == 0.0) continue;
    const double magnitude = std::abs(entry);
    if (scale < magnitude) {
      // The old sum is re-expressed in the new scale. For 3, 4: after 3, scale is 3 and squares 1;
      // then squares = 0.75² + 1 = 1.5625, scale = 4 and the norm is 4 · 1.25 = 5.
      const double ratio = scale / magnitude;
      squares = squares * (ratio * ratio) + 1.0;
      scale = magnitude;
    } else {
      const double ratio = magnitude / scale;
      squares += ratio * ratio;
    }
  }
  return scale * std::sqrt(squares);
}

double asum(std::span<const double> x) {
  double sum = 0.0;
  for (const double entry : x) sum += std::abs(entry);
  return sum;
}

void scal(double a, std::span<double> x) {
  for (double& entry : x) entry *= a;
}

void axpy(double a, std::span<const double> x, std::span<double> y) {
  if (a == 0.0) return;
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += a * x[i];
}

}  // namespace tarsel::blas1
