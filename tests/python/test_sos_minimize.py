"""Global minimization of polynomials."""

import numpy as np
import pytest
from tarsel import sos_minimize

X_PLUS_Y = [((1, 0), 1.0), ((0, 1), 1.0)]
UNIT_DISC = [((0, 0), 1.0), ((2, 0), -1.0), ((0, 2), -1.0)]
HALF_ROOT = np.sqrt(0.5)


@pytest.mark.parametrize(
    "arguments, bound, minimizers",
    [
        ((1, [((2,), 1.0), ((1,), -2.0)]), -1, [[1]]),
        ((1, [((4,), 1.0), ((2,), -2.0), ((0,), 1.0)]), 0, [[-1], [1]]),
        ((2, X_PLUS_Y, [UNIT_DISC]), -2 * HALF_ROOT, [[-HALF_ROOT, -HALF_ROOT]]),
        (
            (2, [((1, 1), 6.0)], [], [UNIT_DISC], 2),
            -3,
            [[HALF_ROOT, -HALF_ROOT], [-HALF_ROOT, HALF_ROOT]],
        ),
    ],
)
def test_finds_every_global_minimizer(arguments, bound, minimizers):
    result = sos_minimize(*arguments)
    assert list(result) == ["lower_bound", "status", "is_exact", "num_minimizers", "minimizers"]
    assert (result["status"], result["is_exact"]) == ("optimal", True)
    assert result["lower_bound"] == pytest.approx(bound, abs=1e-6)
    assert result["num_minimizers"] == len(minimizers)
    np.testing.assert_allclose(result["minimizers"], minimizers, atol=1e-3)


@pytest.mark.parametrize("n_vars", [0, 200_000])
def test_constant_is_exact_without_minimizers(n_vars):
    result = sos_minimize(n_vars, [((0,) * n_vars, 5.0)])
    assert result["lower_bound"] == pytest.approx(5)
    assert (result["is_exact"], result["num_minimizers"], result["minimizers"]) == (True, 1, [])


def test_a_candidate_above_the_bound_is_no_minimizer():
    result = sos_minimize(1, [((2,), -1000.0)], [[((0,), 0.0081), ((2,), -1.0)]])
    assert result["lower_bound"] == pytest.approx(-8.1, abs=1e-4)
    assert (result["is_exact"], result["minimizers"]) == (False, [])


@pytest.mark.parametrize("objective", [[((3,), 1.0)], [((2,), np.nan)]])
def test_unsolved_relaxation_claims_nothing(objective):
    result = sos_minimize(1, objective)
    assert result["status"] != "optimal"
    assert (result["is_exact"], result["num_minimizers"], result["minimizers"]) == (False, 0, [])


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ((2, [((2,), 1.0)]), ValueError, "objective: .* has length 1, expected n_vars = 2"),
        ((2, X_PLUS_Y, [UNIT_DISC, [((), 1.0)]]), ValueError, "^inequality: exponent vector"),
        ((1, [((2,), 1.0, 0)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ((1, [[(2,), 1.0]]), TypeError, "argument 'objective'"),
        ((2, X_PLUS_Y, None), TypeError, "argument 'inequalities'"),
        ((1, [((-1,), 1.0)]), ValueError, "argument 'objective'"),
        ((2, X_PLUS_Y, [], [], 2**63), ValueError, "too large"),
        ((0, [], [], [], 2**63), ValueError, "too large"),
        ((2, [((2**63, 2**63), 1.0)]), ValueError, "too large"),
        ((2**62, []), ValueError, "too large"),
        ((30, [], [], [], 3), ValueError, "too large"),
    ],
)
def test_bad_input(arguments, error, message):
    with pytest.raises(error, match=message):
        sos_minimize(*arguments)
