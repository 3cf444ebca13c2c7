import re
import sys
import weakref

import numpy as np
import pytest
from known_problems import HS71, KNOWN
from nl_models import hs71_model, nl_model
from numpy.testing import assert_allclose, assert_equal

import tarsel
from tarsel import solve_nlp_batch, solve_problem_batch

ERRORS = ["kkt_error", "dual_inf", "constr_viol", "compl"]
KEYS = [
    *["status", "status_msg", "iter_count", "mu"],
    *[f"final_{name}" for name in ERRORS],
    *[f"final_unscaled_{name}" for name in ERRORS],
    *["obj_val", "g", "mult_g", "mult_x_L", "mult_x_U"],
    *["pinned_vars", "active_constraints", "active_tol"],
]


def spheres(count):
    """Variants of one model that can be told apart by their second constraint."""
    model, radii = hs71_model(), np.linspace(38, 42, count)
    return radii, [model.variant(g_l=[25, r], g_u=[1e19, r]) for r in radii]


def test_a_model_is_solved_quietly_and_reported_in_full(capfd):
    [(x, info)] = solve_nlp_batch([hs71_model()])
    HS71.assert_optimal(x, info)
    assert list(info) == KEYS
    assert list(info["pinned_vars"]) == [True, False, False, False]
    assert capfd.readouterr().out == ""
    solve_nlp_batch([hs71_model()], options={"print_level": 5})
    assert "iter" in capfd.readouterr().out


def test_results_keep_their_order_and_do_not_depend_on_threads():
    radii, problems = spheres(64)
    serial = solve_nlp_batch(problems, parallel=False)
    assert_allclose([x @ x for x, _ in serial], radii)
    assert_equal(solve_nlp_batch(problems), serial)


@pytest.mark.parametrize("parallel", [False, True])
def test_shared_structure_agrees_even_when_the_pattern_changes(parallel):
    other = nl_model(2, 1, "C0;o2;v0;v1;O0 0;o0;o82;v0;o82;v1;x2;0 1;1 3;r;4 4")
    problems = [*spheres(8)[1], other, other] * 4
    shared = solve_nlp_batch(problems, parallel=parallel, share_structure=True)
    for (x, info), (fresh, _) in zip(shared, solve_nlp_batch(problems), strict=True):
        assert info["status"] == 0
        assert_allclose(x, fresh, atol=1e-7)


def test_failing_instances_leave_the_others_alone():
    good = hs71_model()
    not_a_number = nl_model(1, 0, "O0 0;o43;v0;x1;0 -1")
    overdetermined = nl_model(1, 2, "J0 1;0 1;J1 1;0 1;r;4 1;4 2")
    first, invalid, rejected, last = solve_nlp_batch([good, not_a_number, overdetermined, good])
    assert_equal([first, last], solve_nlp_batch([good]) * 2)
    assert (invalid[1]["status"], rejected[1]["status"]) == (-13, -10)
    x, info = rejected
    assert list(info) == KEYS
    assert_equal([x, info["obj_val"], info["mult_g"]], [[np.nan], np.nan, [np.nan] * 2])
    assert list(info["active_constraints"]) == [False, False]


@pytest.mark.parametrize("native", [True, False])
def test_warm_starts_use_the_point_and_the_multipliers(native):
    def solve(**arguments):
        if native:
            return solve_nlp_batch([hs71_model()], **arguments)[0]
        return solve_problem_batch([HS71.problem()], [HS71.x0], **arguments)[0]

    x, cold = solve()
    blank = {key: 0 * cold[key] for key in ("mult_g", "mult_x_L", "mult_x_U")}
    warm_x, warm = solve(warms=iter([(x, cold)]), options={"warm_start_init_point": "no"})
    HS71.assert_optimal(warm_x, warm)
    assert warm["iter_count"] < cold["iter_count"]

    def start(info, **options):
        return solve(warms=[(x, info)], options={"max_iter": 0, **options})[1]

    assert_allclose(start(cold)["mult_g"], cold["mult_g"], rtol=1e-2)
    assert_allclose(start(cold)["mult_x_L"][0], cold["mult_x_L"][0], rtol=1e-2)
    assert start(blank)["mult_x_L"][0] < 0.1
    assert start(cold | {"mu": 1e-3})["mu"] == 1e-3
    assert start(cold | {"mu": 1e-3}, mu_init=0.5)["mu"] == 0.5


@pytest.mark.parametrize("native", [True, False])
def test_a_prefixed_batch_option_leaves_the_plain_one_in_force(native):
    options = {"max_iter": 2, "tarsel.max_iter": 2}
    if native:
        _, info = solve_nlp_batch([hs71_model()], options=options)[0]
    else:
        _, info = solve_problem_batch([HS71.problem()], [HS71.x0], options=options)[0]
    assert (info["status"], info["iter_count"]) == (-1, 2)


def test_callback_problems_run_in_parallel_and_are_released():
    known = list(KNOWN.values()) * 2
    callbacks = [each.callbacks() for each in known]
    problems = [each.problem(own) for each, own in zip(known, callbacks)]
    starts = [each.x0 for each in known]
    references = [sys.getrefcount(own) for own in callbacks]

    results = solve_problem_batch(problems, starts)
    for each, (x, info) in zip(known, results, strict=True):
        each.assert_optimal(x, info)
    assert_equal(solve_problem_batch(problems, starts, parallel=False), results)
    assert [sys.getrefcount(own) for own in callbacks] == references
    alive = weakref.ref(callbacks[0])
    del callbacks, problems
    assert alive() is None


def test_callbacks_may_raise_or_run_a_batch_of_their_own():
    raising, nesting, inner = HS71.callbacks(), HS71.callbacks(), []
    raising.objective = lambda x: 1 / 0

    def intermediate(*_, **__):
        inner.extend(solve_problem_batch([HS71.problem()] * 2, [HS71.x0] * 2))
        return False

    nesting.intermediate = intermediate
    problems = [HS71.problem(raising), HS71.problem(nesting), HS71.problem()] * 4
    results = solve_problem_batch(problems, np.array([HS71.x0] * 12, float))
    assert [info["status"] for _, info in results] == [-13, 5, 0] * 4
    assert [info["status"] for _, info in inner] == [0] * 8


def test_batch_options_win_over_those_of_a_problem():
    problems = [HS71.problem(max_iter=2), HS71.problem(hessian=False)]
    own = solve_problem_batch(problems, [HS71.x0] * 2)
    assert [info["status"] for _, info in own] == [-1, 0]
    overridden = solve_problem_batch(problems, [HS71.x0] * 2, {"max_iter": np.int64(3)})
    assert [info["iter_count"] for _, info in overridden] == [3, 3]


WARM = (np.ones(4), {"mult_g": [0, 0], "mult_x_L": [0] * 4, "mult_x_U": [0] * 4})


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ({"problems": iter([])}, TypeError, "cannot be converted to 'Sequence'"),
        ({"problems": [1]}, TypeError, "'int' object cannot be converted to 'NlProblem'"),
        ({"parallel": 1}, TypeError, "argument 'parallel'"),
        ({"options": {1: 2}}, ValueError, "solve_nlp_batch: option names must be strings"),
        ({"options": {"tol": None}}, ValueError, "str / int / float / bool, got NoneType"),
        ({"options": {"tol": 1}, "warms": 0}, RuntimeError, "option tol=1: "),
        ({"options": {"tol": -1e-8}, "problems": []}, RuntimeError, "option tol=-0.00000001: "),
        ({"options": {"max_iter": 2**32 + 5}}, RuntimeError, '"max_iter" out of range'),
        ({"warms": []}, ValueError, "warms: got 0 entries for 1 problems"),
        ({"warms": [WARM, 0]}, ValueError, "warms: got more than the 1 problems in the batch"),
        ({"warms": [list(WARM)]}, ValueError, "warms[0]: expected an (x, info) pair"),
        ({"warms": [([1], {})]}, ValueError, "warms[0].x: expected length 4, got 1"),
        ({"warms": [(WARM[0], None)]}, ValueError, 'warms[0]: info dict is missing "mult_g"'),
    ],
)
def test_bad_arguments_of_a_model_batch(arguments, error, message):
    with pytest.raises(error, match=re.escape(message)):
        tarsel.solve_nlp_batch(**{"problems": [hs71_model()], **arguments})


@pytest.mark.parametrize(
    ("tol", "x0s", "error", "message"),
    [
        (1, [HS71.x0] * 3, ValueError, "got 2 problems but 3 starting points"),
        (1, [[], []], RuntimeError, "problem 1: option tol=1: "),
        (1.0, [HS71.x0, [1]], ValueError, "x0s[1]: expected length 4, got 1"),
    ],
)
def test_bad_arguments_of_a_callback_batch(tol, x0s, error, message):
    with pytest.raises(error, match=re.escape(message)):
        solve_problem_batch([HS71.problem(), HS71.problem(tol=tol)], x0s)
