"""`SparseLU` and `DenseLU` against NumPy's dense solver."""

import re
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tarsel


def needs_pivoting(n, seed):
    """A sparse, well-conditioned matrix whose diagonal is zero."""
    random = np.random.default_rng(seed)
    matrix = random.normal(size=(n, n)) * (random.random((n, n)) < 3 / n)
    matrix += 8 * np.roll(np.eye(n), 1, axis=0)
    np.fill_diagonal(matrix, 0)
    return matrix, random.normal(size=(3, n))


@pytest.mark.parametrize("n", [2, 37, 300])
def test_dense_solves(n):
    matrix, b = needs_pivoting(n, seed=n)
    lu = tarsel.DenseLU(n)
    lu.factor(matrix.ravel())
    np.testing.assert_allclose(lu.solve(b[0]), np.linalg.solve(matrix, b[0]), atol=1e-12)


def test_dense_accepts_empty_and_singular_matrices():
    empty, singular = tarsel.DenseLU(0), tarsel.DenseLU(2)
    empty.factor(np.empty(0))
    singular.factor(np.ones(4))
    assert empty.solve(np.empty(0)).shape == (0,)
    assert not np.isfinite(singular.solve(np.ones(2))).all()


@pytest.mark.parametrize("n", [2, 37, 300])
def test_sparse_sums_duplicates_refactors_and_solves_both_ways(n):
    matrix, b = needs_pivoting(n, seed=n)
    rows, cols = np.nonzero(matrix)
    lu = tarsel.SparseLU(n, np.tile(rows, 2), np.tile(cols, 2).tolist())
    values = matrix[rows, cols]
    lu.factor(np.tile(values, 2))
    lu.factor(np.concatenate([3 * values, -2 * values]))
    with pytest.raises(RuntimeError, match=re.escape("factorization failed (singular?)")):
        lu.factor(np.zeros(2 * len(values)))

    for single, many, a in (
        (lu.solve, lu.solve_many, matrix),
        (lu.solve_transpose, lu.solve_transpose_many, matrix.T),
    ):
        np.testing.assert_allclose(many(b.ravel(), 3), np.linalg.solve(a, b.T).T.ravel(), atol=1e-12)
        assert single(b[0]).tolist() == many(b[0], 1).tolist()


def sparse(factored=True):
    lu = tarsel.SparseLU(2, [0, 1], [0, 1])
    if factored:
        lu.factor(np.ones(2))
    return lu


def on_another_thread(function, *arguments):
    with ThreadPoolExecutor(1) as pool:
        return pool.submit(function, *arguments).result()


BAD_CALLS = [
    (lambda: tarsel.DenseLU(-1), ValueError, "argument 'n': expected a non-negative integer"),
    (lambda: tarsel.DenseLU(2**32).factor(np.empty(0)), ValueError,
     "DenseLU.factor: values has length 0 but expected n*n = 18446744073709551616"),
    (lambda: tarsel.DenseLU(2).factor(np.eye(2)), TypeError, "argument 'values'"),
    (lambda: tarsel.DenseLU(2).factor(np.ones(8)[::2]), TypeError,
     "The given array is not contiguous"),
    (lambda: tarsel.DenseLU(2).solve(np.ones(4)[::2]), RuntimeError,
     "DenseLU.solve: call factor() first"),
    (lambda: tarsel.SparseLU(2, [0], []), ValueError, "rows and cols must have equal length"),
    (lambda: tarsel.SparseLU(2, [0], [2]), ValueError, "entry (0, 2) out of range for n=2"),
    (lambda: tarsel.SparseLU(2**63, [], []), ValueError, "exceeds"),
    (lambda: tarsel.SparseLU(2, "01", [0, 1]), TypeError,
     "argument 'rows': Can't extract `str` to `Vec`"),
    (lambda: sparse().factor(np.ones(3)), ValueError, "length 3 but the pattern has 2 nonzeros"),
    (lambda: sparse().factor(np.array([1, np.nan])), ValueError,
     'SparseLU: bad matrix: InvalidInput("non-finite value")'),
    (lambda: sparse(False).solve_transpose(np.ones(2)), RuntimeError,
     "SparseLU.solve_transpose: call factor() first"),
    (lambda: sparse().solve(np.ones(3)), ValueError, "SparseLU.solve: rhs length 3 != n 2"),
    (lambda: sparse().solve_many(np.empty(0), 2**63), ValueError,
     "rhs length 0 != n_rhs (9223372036854775808) * n (2) = 18446744073709551616"),
    (lambda: on_another_thread(sparse().solve, np.ones(2)), RuntimeError,
     "SparseLU is unsendable, but sent to another thread"),
]  # fmt: skip


@pytest.mark.parametrize("call, exception, text", BAD_CALLS)
def test_bad_calls(call, exception, text):
    with pytest.raises(exception, match=re.escape(text)):
        call()
