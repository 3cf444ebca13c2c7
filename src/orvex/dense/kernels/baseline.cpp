/*
 * Instantiates the shared kernel table with 128-bit registers, four to a strip, outside any target
 * region, so that it serves processors without the wider sets.
 */
#include <cmath>

#include "orvex/dense/kernels/instruction_sets.h"
#include "orvex/dense/kernels/table.h"

namespace orvex {
namespace {

/// SSE2 or NEON.
struct Baseline {
  using Vector [[gnu::vector_size(16)]] = double;
  using Unaligned [[gnu::vector_size(16), gnu::aligned(8)]] = double;
  static constexpr const char* kName = "baseline";
  static constexpr int kTileStrips = 1;
#ifdef __aarch64__
  static constexpr int kTileColumns = 4;
#else
  static constexpr int kTileColumns = 2;
#endif

  // A comparison with NaN is false, so a NaN in a yields b.
  static Vector larger(Vector a, Vector b) { return a > b ? a : b; }

  static Vector fused_subtract(Vector from, Vector x, double factor) {
    return Vector{std::fma(-x[0], factor, from[0]), std::fma(-x[1], factor, from[1])};
  }
};

}  // namespace

constinit const Kernels kBaselineKernels = kernels::kTable<Baseline>;

}  // namespace orvex
