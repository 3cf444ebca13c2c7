#pragma once

// Brings in the C library's own macros.
#include <cstdint>

/// Compiles a function once per vector width, of which the loader picks the widest that the
/// processor has. The values are the same, since the compiler never reorders floating-point sums.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define BASE_VECTORIZED [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define BASE_VECTORIZED
#endif
