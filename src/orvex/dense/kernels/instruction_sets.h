#pragma once

// Everything that the kernel templates use is included here, ahead of any target region, so that no
// shared inline function is ever compiled for an instruction set that the processor may lack.
#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "orvex/dense/kernels.h"

#define ORVEX_PRAGMA(text) _Pragma(#text)

/// The functions defined between these two macros are compiled for the named processor features.
#ifdef __clang__
#define ORVEX_BEGIN_TARGET(features) \
  ORVEX_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define ORVEX_END_TARGET ORVEX_PRAGMA(clang attribute pop)
#else
#define ORVEX_BEGIN_TARGET(features) \
  ORVEX_PRAGMA(GCC push_options) ORVEX_PRAGMA(GCC target(features))
#define ORVEX_END_TARGET ORVEX_PRAGMA(GCC pop_options)
#endif

/// Unrolls a loop with constant bounds, which lets the arrays that it indexes live in registers.
#define ORVEX_UNROLL ORVEX_PRAGMA(GCC unroll 8)

namespace orvex {

extern const Kernels kBaselineKernels;
#ifdef __x86_64__
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
#endif

}  // namespace orvex
