/*
 * Instantiates the shared kernel table with 256-bit registers, two to a strip, and compiles
 * everything between the target macros for AVX2 and FMA.
 */
#include "orvex/dense/kernels/instruction_sets.h"

#ifdef __x86_64__
ORVEX_BEGIN_TARGET("avx2,fma")

#include "orvex/dense/kernels/table.h"

namespace orvex {
namespace {

struct Avx2 {
  using Vector [[gnu::vector_size(32)]] = double;
  using Unaligned [[gnu::vector_size(32), gnu::aligned(8)]] = double;
  static constexpr const char* kName = "AVX2";
  static constexpr int kTileStrips = 1;
  static constexpr int kTileColumns = 4;

  // The instruction returns b when either operand is NaN, so a running maximum passed as b
  // survives a NaN in a.
  static Vector larger(Vector a, Vector b) { return _mm256_max_pd(a, b); }

  static Vector fused_subtract(Vector from, Vector x, double factor) {
    return _mm256_fnmadd_pd(x, _mm256_set1_pd(factor), from);
  }
};

}  // namespace

constinit const Kernels kAvx2Kernels = kernels::kTable<Avx2>;

}  // namespace orvex

ORVEX_END_TARGET
#endif
