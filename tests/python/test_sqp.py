"""Active-set SQP through `Problem`: answers, endings, warm starts and working sets."""

import dataclasses
import itertools
import math
import re
import warnings

import numpy as np
import pytest
from known_problems import HS71, INF, KNOWN, Known

import tarsel

SQP = {"algorithm": "active-set-sqp"}
TIGHT = {**SQP, "sqp_dual_inf_tol": 1e-6, "sqp_constr_viol_tol": 1e-8}
HESSIANS = ["exact", "damped-bfgs", "lbfgs"]
GLOBALIZATIONS = ["filter", "l1-elastic"]
MULTIPLIERS = ["mult_g", "mult_x_L", "mult_x_U"]

# An inequality comes before the equality, and a fixed variable before the bounded ones.
MIXED = Known(
    f=lambda a, b, c, d: (b - 3) ** 2 + (c + 1) ** 2 + a * d * d,
    g=lambda a, b, c, d: [b * b + c, d - b, a * d],
    cl=[-INF, -INF, 4], cu=[1, 9, 4], lb=[2, -INF, 0, -INF], ub=[2, INF, 5, INF],
    x0=[2, 0.5, 1, 1], x=[2, 1, 0, 2], mult_g=[2, 0, -4],
)  # fmt: skip
MIXED_CODES = ([3, 0, 1, 0], [2, 0, 3])


def codes(working_set):
    return tuple(part.tolist() for part in working_set)


def classify(known, x, info):
    n = len(x)
    return tarsel.classify_working_set(
        x, known.lb or [-INF] * n, known.ub or [INF] * n, info["g"], known.cl, known.cu,
        *(info[key] for key in MULTIPLIERS), m_eq=0,
    )  # fmt: skip


def restart(known, x, info, working_set, **options):
    problem = known.problem(**SQP, **options)
    return problem.solve(x, *(info[key] for key in MULTIPLIERS), working_set=working_set)


@pytest.mark.parametrize("globalization", GLOBALIZATIONS)
@pytest.mark.parametrize("hessian", HESSIANS)
@pytest.mark.parametrize("name", KNOWN)
def test_reaches_the_interior_point_solution(name, hessian, globalization):
    known = KNOWN[name]
    x, info = known.solve(**TIGHT, sqp_hessian=hessian, sqp_globalization=globalization)
    if (name, hessian) == ("equality", "exact"):
        assert info["status"] == -199  # At zero multipliers its subproblem is an unbounded LP.
        return
    known.assert_optimal(x, info)
    if name != "duplicated equality":
        _, reference = known.solve()
        for key in MULTIPLIERS:
            np.testing.assert_allclose(info[key], reference[key], rtol=1e-4, atol=1e-4)


@pytest.mark.parametrize("name", KNOWN)
def test_finishes_at_once_from_a_classified_interior_point_solution(name):
    known = KNOWN[name]
    x, info = known.solve()
    x, info = restart(known, x + 1e-4, info, classify(known, x, info))
    assert info["iter_count"] <= 2
    known.assert_optimal(x, info, tol=1e-4)


def test_bound_multipliers_land_on_their_own_variables():
    known = Known(f=lambda a, b: (a - 1) ** 2 + (b + 1) ** 2, lb=[-INF, 0], x0=[0, 1])
    np.testing.assert_allclose(known.solve(**SQP)[1]["mult_x_L"], [0, 2])


@pytest.mark.parametrize("order", itertools.permutations(range(3)))
def test_results_and_warm_starts_are_in_the_users_numbering_and_units(order):
    def pick(values):
        return [values[i] for i in order]

    known = dataclasses.replace(
        MIXED, g=lambda *x: pick(MIXED.g(*x)),
        cl=pick(MIXED.cl), cu=pick(MIXED.cu), mult_g=pick(MIXED.mult_g),
    )  # fmt: skip
    expected = (MIXED_CODES[0], pick(MIXED_CODES[1]))
    x, info = known.solve(**TIGHT)
    known.assert_optimal(x, info)
    assert codes(info["working_set"]) == expected

    x, info = restart(known, x, info, expected, obj_scaling_factor=8.0)
    known.assert_optimal(x, info)
    assert info["iter_count"] == 0
    assert codes(info["working_set"]) == expected


def test_a_multiplier_on_a_distant_bound_is_not_convergence():
    problem = Known(f=lambda a: a * 1, lb=[0], x0=[5]).problem(**SQP)
    x, info = problem.solve([5], zl=[1], working_set=([0], []))
    assert (info["status"], x[0]) == (0, 0)


def test_a_wrong_code_does_not_pin_a_variable():
    problem = Known(f=lambda a: (a - 1) ** 2, lb=[0], ub=[2], x0=[0]).problem(**SQP)
    assert problem.solve([0], working_set=([3], []))[0] == pytest.approx([1])


def test_the_filter_demands_descent_between_feasible_points():
    known = Known(f=lambda a: (1 + a * a) ** 0.5, x0=[2], x=[0])
    known.assert_optimal(*known.solve(**TIGHT))


@pytest.mark.parametrize("globalization", GLOBALIZATIONS)
def test_a_solution_without_its_multipliers_takes_one_null_step(globalization):
    known = dataclasses.replace(MIXED, x0=MIXED.x)
    x, info = known.solve(**SQP, sqp_globalization=globalization)
    known.assert_optimal(x, info)
    assert info["iter_count"] == 1


def test_quasi_newton_updates_ignore_the_change_of_multipliers():
    known = Known(
        f=lambda a, b, c: a * a + 2 * b * b + 3 * c * c, g=lambda a, b, c: [a + b + c],
        cl=[10], cu=[10], x0=[0] * 3, x=np.array([6, 3, 2]) * 10 / 11,
    )  # fmt: skip
    problem = known.problem(**SQP, sqp_hessian="damped-bfgs", sqp_globalization="l1-elastic")
    for x0 in np.random.default_rng(0).uniform(-20, 20, (30, 3)):
        x, info = problem.solve(x0)
        known.assert_optimal(x, info, tol=1e-4)
        assert info["iter_count"] < 15


def test_a_problem_without_a_hessian_gets_the_limited_memory_one():
    known = KNOWN["unconstrained"]
    x, info = known.solve(hessian=False, **SQP)
    assert info["status"] == 0
    np.testing.assert_array_equal(x, known.solve(**SQP, sqp_hessian="lbfgs")[0])


def test_a_dense_triangle_beyond_32_bits_is_refused():
    problem = tarsel.Problem(65536, 0, object())
    problem.add_option("algorithm", "active-set-sqp")
    assert problem.solve(np.zeros(65536))[1]["status"] == -102


@pytest.mark.parametrize("method", ["objective", "gradient", "constraints", "jacobian", "hessian"])
def test_a_failing_callback_is_an_invalid_number(method):
    callbacks = HS71.callbacks()
    setattr(callbacks, method, lambda *_: 1 / 0)
    x, info = HS71.solve(callbacks, **SQP)
    assert (info["status"], x.tolist()) == (-13, HS71.x0)
    assert np.isnan(info["g"]).all() == (method == "constraints")


def test_a_converged_point_needs_no_hessian():
    known = Known(f=lambda a: a * a, x0=[0])
    callbacks = known.callbacks()
    callbacks.hessian = lambda *_: [math.nan]
    assert known.solve(callbacks, **SQP)[1]["status"] == 0


@pytest.mark.parametrize("limit", [0, 2])
def test_the_residuals_at_the_limit_are_those_of_the_returned_point(limit):
    x, info = HS71.solve(**SQP, sqp_max_iter=limit, obj_scaling_factor=10.0)
    model = HS71.callbacks()
    residual = model.gradient(x) + info["mult_g"] @ model.jacobian(x).reshape(2, 4)
    dual_inf = abs(residual - info["mult_x_L"] + info["mult_x_U"]).max()
    violation = max(25 - info["g"][0], abs(info["g"][1] - 40))
    assert (info["status"], info["iter_count"]) == (-1, limit)
    assert info["final_dual_inf"] == pytest.approx(10 * dual_inf)
    assert info["final_unscaled_dual_inf"] == pytest.approx(dual_inf)
    assert info["final_constr_viol"] == pytest.approx(violation)


@pytest.mark.parametrize(
    ("known", "options", "status"),
    [
        (dataclasses.replace(KNOWN["ranges"], lb=[2, 2]), {}, 2),
        (dataclasses.replace(KNOWN["ranges"], lb=[2, 2], ub=[2, 2]), {}, 2),
        (dataclasses.replace(KNOWN["bounds"], lb=[1] * 3, ub=[1] * 3), {}, 0),
        (dataclasses.replace(HS71, lb=[6] * 4), {}, -11),
        (HS71, {"sqp_bt_min_alpha": 1.0}, 3),
        (HS71, {"kkt_fidelity_tol": 1e-300}, 1),
    ],
)
def test_endings(known, options, status):
    assert known.solve(**SQP, **options)[1]["status"] == status


def test_a_pending_working_set_serves_the_next_solve_without_one_of_its_own():
    problem = Known(f=lambda a: a * a, lb=[0], ub=[2], x0=[0]).problem(**SQP, sqp_max_iter=0)
    problem.set_working_set(([1], []))
    assert problem.get_working_set() is None
    assert codes(problem.solve([0], working_set=([2], []))[1]["working_set"]) == ([2], [])
    assert codes(problem.solve([0])[1]["working_set"]) == ([1], [])

    problem.set_working_set(([2], []))
    problem.clear_working_set()
    assert codes(problem.get_working_set()) == ([1], [])
    assert problem.get_working_set()[0].dtype == np.int8
    assert problem.solve([0])[1]["working_set"] is None
    assert problem.get_working_set() is None


def test_the_interior_point_method_warns_about_a_working_set_and_goes_on():
    with pytest.warns(UserWarning, match="the IPM path ignores working sets"):
        MIXED.problem().solve(MIXED.x0, working_set=MIXED_CODES)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _, info = MIXED.problem().solve(MIXED.x0, working_set=MIXED_CODES)
    assert (info["status"], info["working_set"]) == (0, None)


@pytest.mark.parametrize(
    ("working_set", "message"),
    [
        ([[0, 1], [3]], "working_set must be a (bounds, constraints) tuple"),
        (([0, 1], [3], []), "working_set tuple must have exactly two elements"),
        (([0.0, 1], [3]), "working_set[0] (bounds): cannot extract integers: TypeError"),
        (([0, 300], [3]), "working_set[0] (bounds)[1] = 300 outside int8 range"),
        (([0, 9], []), "working_set[1] (constraints): length 0 != expected 1"),
        (([0, -1], [3]), "working_set bounds[1] = -1 not in 0..=3"),
        (([0, 1], [4]), "working_set constraints[0] = 4 not in 0..=3"),
    ],
)
def test_malformed_working_sets(working_set, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        KNOWN["equality"].problem().set_working_set(working_set)


@pytest.mark.parametrize(
    ("value", "lower", "upper", "towards_lower", "code"),
    [
        (0, 0, INF, 0.5, 1),
        (0, 0, INF, 0, 1),
        (0, 0, INF, -1e-10, 0),
        (0, 0, INF, math.nan, 0),
        (2, 0, 2, -1, 2),
        (1, 0, 2, 1, 0),
        (9, 0, 5e-7, 0, 3),
        (7e-7, 0, 1.5e-6, -1e-9, 2),
        (-1e19, -1e19, 0, 1, 0),
    ],
)
def test_classification_follows_the_solvers_signs(value, lower, upper, towards_lower, code):
    entry = [[value] * 2, [lower] * 2, [upper] * 2]
    z_l, lambda_g = [towards_lower] * 2, [-towards_lower] * 2
    found = tarsel.classify_working_set(*entry, *entry, lambda_g, z_l, [0, 0], 1)
    assert codes(found) == ([code, code], [3, code])


@pytest.mark.parametrize(
    ("changed", "message"),
    [
        ({"x_u": []}, "x_u.len() = 0 but expected 1"),
        ({"x_l": [0.0, 0.0], "x_u": [0.0, 0.0]}, "x.len() = 1 but expected 2"),
        ({"g_l": [0.0, 0.0], "g_u": [0.0, 0.0]}, "g.len() = 1 but expected 2"),
        ({"m_eq": 2}, "m_eq = 2 exceeds m = 1"),
        ({"lambda_g": "0", "x_u": []}, "lambda_g: cannot extract f64 sequence: "),
    ],
)
def test_classification_checks_its_arguments(changed, message):
    names = ["x", "x_l", "x_u", "g", "g_l", "g_u", "lambda_g", "z_l", "z_u"]
    with pytest.raises(ValueError, match=re.escape(message)):
        tarsel.classify_working_set(**{**dict.fromkeys(names, [0.0]), "m_eq": 0, **changed})
