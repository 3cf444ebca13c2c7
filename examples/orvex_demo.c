/* Minimizes (x0² + 2·x1²)/2 subject to x0 + x1 = 3 by solving its optimality conditions
 *
 *     [ 1  0  1 ] [ x0 ]   [ 0 ]
 *     [ 0  2  1 ] [ x1 ] = [ 0 ]
 *     [ 1  1  0 ] [ y  ]   [ 3 ]
 *
 * The point is a minimum exactly when the matrix has one negative eigenvalue per constraint.
 *
 * Build with:  cc orvex_demo.c -I../include -L../build -lorvex
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvex.h"

enum { ORDER = 3, ENTRIES = 4, CONSTRAINTS = 1 };

/* The lower triangle, column by column. */
static const int32_t col_ptr[ORDER + 1] = {0, 2, 4, 4};
static const int32_t row_idx[ENTRIES] = {0, 2, 1, 2};
static const double values[ENTRIES] = {1.0, 1.0, 2.0, 1.0};

static int is_close(double a, double b) { return a - b < 1e-12 && b - a < 1e-12; }

static int solve_example(orvex_handle* solver) {
  double x[ORDER] = {0.0, 0.0, 3.0};

  if (orvex_set_structure(solver, ORDER, ENTRIES, col_ptr, row_idx) != ORVEX_SUCCESS) return 0;
  memcpy(orvex_values_ptr(solver), values, sizeof values);

  if (orvex_factor(solver, 1, CONSTRAINTS) != ORVEX_SUCCESS) return 0;
  printf("negative eigenvalues: %d\n", (int)orvex_num_neg(solver));
  printf("pivots from %g to %g\n", orvex_min_pivot(solver), orvex_max_pivot(solver));

  if (orvex_solve(solver, 1, x) != ORVEX_SUCCESS) return 0;
  printf("x = (%g, %g), y = %g\n", x[0], x[1], x[2]);
  return is_close(x[0], 2.0) && is_close(x[1], 1.0) && is_close(x[2], -2.0);
}

int main(void) {
  orvex_handle* solver = orvex_new();
  const int solved = solver != NULL && solve_example(solver);
  orvex_free(solver);
  return solved ? EXIT_SUCCESS : EXIT_FAILURE;
}
