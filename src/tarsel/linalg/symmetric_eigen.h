#pragma once

#include <cstddef>
#include <span>

namespace tarsel {

/// The spectrum of the symmetric part of the n × n matrix `a`, by cyclic Jacobi rotations.
/// Eigenvalues come in ascending order; the k-th orthonormal eigenvector takes positions
/// k·n … k·n + n − 1.
///
/// False means that there is no reliable spectrum: the input is not finite or the sweeps did not
/// converge (the outputs are written all the same), or a length does not fit n (they are not).
[[nodiscard]] bool symmetric_eigen(std::span<const double> a, std::size_t n,
                                   std::span<double> eigenvalues, std::span<double> eigenvectors);

}  // namespace tarsel
