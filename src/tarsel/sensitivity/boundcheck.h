#pragma once

#include <cstddef>
#include <span>

namespace tarsel {

class VozizNlp;

/// Changes dx so that each entry of x + dx that passes a bound by more than `eps` lands on that
/// bound, and counts the changes. The other entries keep their values: nothing is solved again.
/// Vectors that do not have the dimension of the problem are left alone.
std::size_t boundcheck(double eps, const VozizNlp& nlp, std::span<const double> x,
                       std::span<double> dx);

}  // namespace tarsel
