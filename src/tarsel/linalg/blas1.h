#pragma once

#include <span>

// Level-1 kernels. Sums run in index order, one addition at a time, so that their results do not
// depend on the instruction set. The two spans of a kernel have the same length.

namespace tarsel::blas1 {

[[nodiscard]] double dot(std::span<const double> x, std::span<const double> y);

/// ‖x‖₂, free of overflow and underflow in the squares.
[[nodiscard]] double nrm2(std::span<const double> x);

/// Σ|xᵢ|.
[[nodiscard]] double asum(std::span<const double> x);

/// x ← a·x.
void scal(double a, std::span<double> x);

/// y ← y + a·x; nothing at all if a is 0.
void axpy(double a, std::span<const double> x, std::span<double> y);

}  // namespace tarsel::blas1
