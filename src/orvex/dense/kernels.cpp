#include "orvex/dense/kernels.h"

#include "orvex/dense/kernels/instruction_sets.h"

namespace orvex {

const std::vector<const Kernels*>& supported_kernels() {
  // Never destroyed: other threads may still be factoring while the process exits.
  static const auto& supported = *new std::vector<const Kernels*>([] {
    std::vector<const Kernels*> sets;
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx512f")) sets.push_back(&kAvx512Kernels);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
      sets.push_back(&kAvx2Kernels);
    }
#endif
    sets.push_back(&kBaselineKernels);
    return sets;
  }());
  return supported;
}

}  // namespace orvex
