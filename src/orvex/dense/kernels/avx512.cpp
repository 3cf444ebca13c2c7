/*
 * Instantiates the shared kernel table with 512-bit registers, one to a strip, inside a target
 * region for AVX-512F.
 */
#include "orvex/dense/kernels/instruction_sets.h"

#ifdef __x86_64__
ORVEX_BEGIN_TARGET("avx512f")

#include "orvex/dense/kernels/table.h"

namespace orvex {
namespace {

struct Avx512 {
  using Vector [[gnu::vector_size(64)]] = double;
  using Unaligned [[gnu::vector_size(64), gnu::aligned(8)]] = double;
  static constexpr const char* kName = "AVX-512";
  static constexpr int kTileStrips = 2;
  static constexpr int kTileColumns = 8;

  // All eight mask bits are set, so no lane is zeroed, and a NaN in a still yields b.
  static Vector larger(Vector a, Vector b) { return _mm512_maskz_max_pd(0xff, a, b); }

  static Vector fused_subtract(Vector from, Vector x, double factor) {
    return _mm512_fnmadd_pd(x, _mm512_set1_pd(factor), from);
  }
};

}  // namespace

constinit const Kernels kAvx512Kernels = kernels::kTable<Avx512>;

}  // namespace orvex

ORVEX_END_TARGET
#endif
