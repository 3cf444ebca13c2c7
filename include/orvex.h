/* orvex: a sparse symmetric indefinite LDL^T solver that reports the inertia.
 *
 * Call orvex_new and orvex_set_structure; then, as often as needed, write the values through
 * orvex_values_ptr, factor, and solve; last call orvex_free. A pattern is analysed once, by its
 * first factorization. Calls on one handle must not overlap; different handles are independent.
 *
 * A pivot that fails the stability test is postponed to a later front, which takes every such
 * pivot of its children. A front accepts unstable pivots instead ("cascade-break") only where
 * pivots postponed again and again would more than double it or the front that takes them next,
 * or would take it beyond ORVEX_DELAYED_FRONT_BYTES, so as to bound the work and the memory, and
 * orvex_factor then says so with ORVEX_UNSTABLE. A root, which has no later front, takes the
 * pivots that it finds, and says so in the same way when one of them fails the test, unless the
 * same values factored with the other scaling, and so in another pivot order, count alike.
 *
 * Environment variables read by orvex_new:
 *   ORVEX_SCALING                auto (the default), mc64, infnorm or identity
 *   ORVEX_PIVTOL                 the relative pivot tolerance (1e-8)
 *   ORVEX_STATIC_PIVOT           raises pivots below this fraction of the scaled norm (off)
 *   ORVEX_PARALLEL               "off" keeps the factorization on the calling thread
 *   ORVEX_WARN_PARTIAL_SINGULAR  "on" reports an incomplete matching on standard error
 *   ORVEX_AUTO_CB_BETA           the figure that the ORVEX_AUTO_CB_DEBUG line shows; 0 silences it
 *   ORVEX_CASCADE_BREAK          "on" also silences that line; cascade-break is always armed
 *   ORVEX_DELAYED_FRONT_BYTES    the storage of a front, with the postponed pivots that it takes,
 *                                beyond which it forces them rather than pass them on (4e9); the
 *                                front holds them all the same, and a root is not bounded
 * and by every call that they concern:
 *   ORVEX_FACTOR_TRACE           "on" describes each factorization on standard error
 *   ORVEX_REFINE                 "off" solves without iterative refinement, and lets orvex_factor
 *                                keep an equilibration that delays much while its solves keep half
 *                                of the digits, rather than take the matching; where a factor's
 *                                rounding leaves them fewer, orvex_factor makes it again with the
 *                                other scaling, and says ORVEX_UNSTABLE if that keeps no more
 */
#ifndef ORVEX_H
#define ORVEX_H

#include <stdint.h>

#if defined(__GNUC__)
#define ORVEX_API __attribute__((visibility("default")))
#else
#define ORVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ORVEX_SUCCESS = 0,
  ORVEX_SINGULAR = 1,      /* The matching-based scaling found the matrix structurally singular. */
  ORVEX_WRONG_INERTIA = 2, /* The number of negative eigenvalues is not the expected one. */
  ORVEX_ERROR = 3,         /* A bad argument or call order, or any other failure. */
  ORVEX_UNSTABLE = 4       /* Some pivots may carry the wrong sign, so the count of negative
                              eigenvalues may be wrong, the expected one or not: a front that
                              could not postpone them, or one that cascade-break kept whole, took
                              pivots below the stability threshold with their sign, or a root did
                              or pivots kept too few digits of the updates that made them for the
                              rounding to spare their signs, and the same values factored in
                              another pivot order did not count alike. With ORVEX_REFINE "off"
                              at orvex_factor, it also says that the rounding of the factor, in
                              the units of the matrix, may leave the solves fewer than half of
                              the digits. A pivot that is exactly zero, with a zero column, is
                              counted as a zero eigenvalue and is no reason for this status unless
                              sums that rounded made it and no other pivot order finds it zero
                              too; one taken as zero that was not is. This says how the factor
                              was made, not that it is wrong: it
                              can be accurate. A caller who needs to know checks the residual of
                              a solution. The same values get the same status on every call,
                              whatever values the handle factored before. */
};

typedef struct orvex_handle orvex_handle;

/* A handle without a structure, or NULL if there is no memory for one. */
ORVEX_API orvex_handle* orvex_new(void);

/* Installs a copy of the pattern of the lower triangle, in 0-based compressed columns with strictly
 * ascending rows: col_ptr has n + 1 entries and row_idx has nnz. The values become zero and the
 * factor is dropped. On ORVEX_ERROR the handle stays as it was. */
ORVEX_API int32_t orvex_set_structure(orvex_handle* handle, int32_t n, int32_t nnz,
                                      const int32_t* col_ptr, const int32_t* row_idx);

/* The nnz values, in the order of row_idx, for the caller to write; NULL without a structure. The
 * pointer is valid until the next successful orvex_set_structure or orvex_free. */
ORVEX_API double* orvex_values_ptr(orvex_handle* handle);

/* Factors the current values. If check_inertia is nonzero, the number of negative eigenvalues is
 * compared with expected_neg; ORVEX_UNSTABLE goes before ORVEX_WRONG_INERTIA. Every status but
 * ORVEX_ERROR leaves a factor to solve with. */
ORVEX_API int32_t orvex_factor(orvex_handle* handle, int32_t check_inertia, int32_t expected_neg);

/* The number of negative eigenvalues; -1 before a factorization and after a failed or singular
 * one. */
ORVEX_API int32_t orvex_num_neg(const orvex_handle* handle);

/* The extreme pivot magnitudes of the scaled matrix's factor; -1.0 if there are none. */
ORVEX_API double orvex_min_pivot(const orvex_handle* handle);
ORVEX_API double orvex_max_pivot(const orvex_handle* handle);

/* Overwrites nrhs >= 1 right-hand sides, stored one after another, with the solutions. On
 * ORVEX_ERROR they are untouched. */
ORVEX_API int32_t orvex_solve(orvex_handle* handle, int32_t nrhs, double* rhs);

/* Releases the handle, which may be NULL. */
ORVEX_API void orvex_free(orvex_handle* handle);

#ifdef __cplusplus
}
#endif

#endif /* ORVEX_H */
