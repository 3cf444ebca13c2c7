"""`Solver` and `Problem.solve_with_sens`, against re-solves, closed forms and dense algebra."""

import dataclasses
import gc
import re
import weakref
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from known_problems import HS71, INF, KNOWN, Known
from numpy.testing import assert_allclose, assert_array_equal

import tarsel

# Each of the eight blocks is there, with an active and an inactive bound of every kind. The
# gradients are steep enough to be scaled, each row by another factor. Variable `f` is fixed.
MIXED = Known(
    f=lambda a, b, f, c, d, e, u, v: 90 * (
        (a - 2) ** 2 + (b - f) ** 2 + (c - 1) ** 2 + (d + 3) ** 2 + (e - 4) ** 2 + 0.3 * a * b
        + (u - c) ** 2 + (v - 1) ** 2
    ),
    g=lambda a, b, f, c, d, e, u, v: [
        300 * (a * a + b + e), 200 * (a + b * b + c + d), 0.1 * a * c, 700 * (u + v * v - b),
        500 * (b + v), a - u,
    ],
    cl=[-INF, 600, -5, 350, 1500, -9], cu=[1500, 600, 5, 350, INF, 9],
    lb=[-5, -INF, 1, -INF, -1, -INF, -INF, -INF], ub=[5, INF, 1, INF, INF, 2, INF, INF],
    x0=[1, 1, 1, 1, 0, 1, 1, 1],
)  # fmt: skip
PINS, DELTAS = [3, 1], np.array([700.0, -400.0])
EQUALITIES, INEQUALITIES = [1, 3], [0, 2, 4, 5]
FREE = [0, 1, 3, 4, 5, 6, 7]

SCALINGS = {
    "unscaled": {"nlp_scaling_method": "none"},
    "scaled": {},
    "objective only": {"nlp_scaling_method": "none", "obj_scaling_factor": 0.05},
}
SENS_KEYS = [
    "dx", "dx_full", "reduced_hessian", "reduced_hessian_scaled", "obj_scaling_factor",
    "pin_g_scaling", "kkt_perturbations", "reduced_hessian_eigenvalues",
    "reduced_hessian_eigenvectors", "sens_error",
]  # fmt: skip
SCALING_KEYS = {"obj_scaling_factor", "pin_g_scaling", "kkt_perturbations"}
HESSIAN_KEYS = {"reduced_hessian", "reduced_hessian_scaled"}


def solved(known, **options):
    solver = tarsel.Solver(known.problem(**options))
    return solver, *solver.solve(known.x0)


def raises(kind, text):
    return pytest.raises(kind, match=f"^{re.escape(text)}$")


def keys_present(info):
    return {key for key in SENS_KEYS if info[key] is not None}


def differences_of_resolves(h=1e-4):
    """The derivatives of x and of the multipliers of MIXED along DELTAS."""

    def solution(step):
        shift = np.zeros(len(MIXED.cl))
        shift[PINS] = step * DELTAS
        moved = dataclasses.replace(MIXED, cl=MIXED.cl + shift, cu=MIXED.cu + shift)
        x, info = moved.solve(tol=1e-9)
        assert info["status"] == 0
        return {"x": x, **{key: info[key] for key in ("mult_g", "mult_x_L", "mult_x_U")}}

    ahead, behind = solution(h), solution(-h)
    return {key: (ahead[key] - behind[key]) / (2 * h) for key in ahead}


@pytest.mark.parametrize("scaling", SCALINGS)
def test_steps_match_differences_of_resolves(scaling):
    options = {"tol": 1e-9, **SCALINGS[scaling]}
    expected = differences_of_resolves()
    solver, _, info = solved(MIXED, **options)
    assert list(np.flatnonzero(info["pinned_vars"])) == [4, 5]
    assert list(np.flatnonzero(info["active_constraints"])) == [0, 1, 3, 4]
    assert_allclose(solver.parametric_step(PINS, DELTAS), expected["x"][FREE], atol=1e-5)

    _, info = MIXED.problem(**options).solve_with_sens(MIXED.x0, PINS, DELTAS)
    dx, _, dy_c, dy_d, dz_l, dz_u, *_ = np.split(info["dx_full"], np.cumsum(solver.block_dims))
    assert_array_equal(info["dx"], dx)
    assert_allclose(dx, expected["x"][FREE], atol=1e-5)
    assert_allclose(dy_c, expected["mult_g"][EQUALITIES], rtol=1e-4)
    assert_allclose(dy_d, expected["mult_g"][INEQUALITIES], rtol=1e-4, atol=1e-6)
    assert_allclose(dz_l, expected["mult_x_L"][[0, 4]], rtol=1e-4, atol=1e-6)
    assert_allclose(dz_u, expected["mult_x_U"][[0, 5]], rtol=1e-4, atol=1e-6)


def test_pins_of_one_constraint_add_up():
    solver, *_ = solved(MIXED)
    assert_array_equal(solver.parametric_step([1, 1], [0.5, 1.5]), solver.parametric_step([1], [2]))
    assert_array_equal(solver.parametric_step([], []), np.zeros(len(FREE)))
    distinct = solver.reduced_hessian([1, 3]).reshape(2, 2)
    repeated = solver.reduced_hessian([1, 3, 1]).reshape(3, 3)
    assert_array_equal(repeated, distinct[np.ix_([0, 1, 0], [0, 1, 0])])


@pytest.mark.parametrize("scaling", SCALINGS)
def test_reduced_hessian_of_a_linear_fit(scaling):
    # Three pinned parameters and one that stays free; pin i holds weights[i]·x[i].
    rng = np.random.default_rng(0)
    design, data, weights = 30 * rng.normal(size=(9, 4)), rng.normal(size=9), [400.0, 1.0, 2500.0]
    fit = Known(
        f=lambda *x: 0.5 * sum((np.dot(row, x) - y) ** 2 for row, y in zip(design, data)),
        g=lambda *x: [v * w for v, w in zip(x, weights)],
        cl=[1, 2, 3], cu=[1, 2, 3], x0=[1] * 4,
    )  # fmt: skip
    pins = [2, 0, 1]
    covariance = np.linalg.inv(design.T @ design)[:3, :3] * np.outer(weights, weights)
    expected = -2 * np.linalg.inv(covariance[np.ix_(pins, pins)])

    problem = fit.problem(**SCALINGS[scaling])
    _, info = problem.solve_with_sens(fit.x0, pins, rh_eigendecomp=True, obj_scal=2.0)
    assert_allclose(info["reduced_hessian"].reshape(3, 3), expected, rtol=1e-9)
    values, vectors = info["reduced_hessian_eigenvalues"], info["reduced_hessian_eigenvectors"]
    vectors = vectors.reshape(3, 3, order="F")
    assert list(values) == sorted(values)
    assert_allclose(vectors.T @ vectors, np.eye(3), atol=1e-12)
    assert_allclose(vectors * values @ vectors.T, expected, atol=1e-11 * abs(expected).max())

    g = info["pin_g_scaling"]
    assert_allclose(g, [0.04, 0.25, 1] if scaling == "scaled" else 1)
    in_solver = (info["obj_scaling_factor"] * expected / np.outer(g, g)).ravel()
    assert_allclose(info["reduced_hessian_scaled"], in_solver, rtol=1e-9)

    solver, *_ = solved(fit, **SCALINGS[scaling])
    assert solver.nlp_scaling["obj"] == info["obj_scaling_factor"]
    assert_allclose(solver.reduced_hessian(pins, 2.0), expected.ravel(), rtol=1e-9)
    assert_allclose(solver.reduced_hessian(pins, 2.0, scaled=True), in_solver, rtol=1e-9)


def test_reports_scaling_and_dimensions():
    solver, _, info = solved(MIXED)
    assert list(info) == list(MIXED.solve()[1])[:20]
    assert solver.block_dims == [7, 4, 2, 4, 2, 2, 3, 3] and solver.kkt_dim == 27
    assert list(solver.nlp_scaling) == ["obj", "c_scale", "d_scale"]
    assert_allclose(solver.nlp_scaling["c_scale"], [100 / 400, 100 / 1400])
    assert_allclose(solver.nlp_scaling["d_scale"], [100 / 600, 1, 100 / 500, 1])
    unscaled, *_ = solved(MIXED, nlp_scaling_method="none")
    assert unscaled.nlp_scaling == {"obj": 1.0, "c_scale": None, "d_scale": None}


def test_perturbations_follow_the_factor_in_use():
    # The solve ends at its start, a maximum, before it has factored anything.
    solver, _, info = solved(Known(f=lambda a: -(a * a), x0=[0]))
    assert info["iter_count"] == 0 and list(solver.kkt_perturbations) == [0] * 4
    (step,) = solver.kkt_solve([1])
    delta_x = solver.kkt_perturbations[0]
    assert delta_x > 2 and step == pytest.approx(1 / (delta_x - 2))


@pytest.mark.parametrize("scaled", [False, True], ids=["natural", "scaled"])
@pytest.mark.parametrize("hessian", [True, False], ids=["exact", "limited-memory"])
def test_many_solves_equal_single_ones(hessian, scaled):
    solver, *_ = solved(MIXED, hessian=hessian)
    rhs = np.random.default_rng(1).normal(size=(5, solver.kkt_dim))
    before_the_factor = solver.kkt_solve_many(rhs.ravel(), 5, scaled)
    singles = np.concatenate([solver.kkt_solve(row, scaled) for row in rhs])
    assert_allclose(before_the_factor, singles, rtol=1e-9)
    assert_allclose(solver.kkt_solve_many(rhs.ravel(), 5, scaled), singles, rtol=1e-9)
    assert solver.kkt_solve_many([1, 2, 3], 0).size == 0


def test_no_number_of_empty_right_hand_sides_takes_time():
    solver, *_ = solved(Known(f=lambda a: a * a, lb=[1], ub=[1], x0=[1]))
    assert solver.kkt_dim == 0 and solver.kkt_solve_many([], 2**63).size == 0


@pytest.mark.parametrize("bad", [np.nan, np.inf, 1e308])
def test_a_solution_that_is_not_finite_fails_and_does_no_harm(bad):
    reference, solver = solved(MIXED)[0], solved(MIXED)[0]
    good = np.ones(solver.kkt_dim)
    for _ in ("before the factor", "after it"):
        with raises(RuntimeError, "Solver: back-solve failed"):
            solver.kkt_solve(bad * good)
        with raises(RuntimeError, "Solver: back-solve failed"):
            solver.kkt_solve_many([*good, *bad * good], 2, scaled=True)
        assert_array_equal(solver.kkt_solve(good), reference.kkt_solve(good))


def test_bound_check_clamps_only_the_primal_step():
    known = Known(
        f=lambda a, b, c: (a - b) ** 2 + (b - c) ** 2, g=lambda a, b, c: [a], cl=[1], cu=[1],
        lb=[-INF, 0, -INF], ub=[INF, INF, 2], x0=[0, 1, 0],
    )  # fmt: skip
    for delta, eps, expected in [
        (3, 1e-9, [3, 3, 1]),
        (-3, 1e-9, [-3, -1, -3]),
        (1.4, 0.5, [1.4, 1.4, 1.4]),
        (-0.95, -0.1, [-0.95, -1, -0.95]),
    ]:
        problem = known.problem()
        _, plain = problem.solve_with_sens(known.x0, [0], [delta], sens_bound_eps=eps)
        _, info = problem.solve_with_sens(
            known.x0, [0], [delta], sens_boundcheck=True, sens_bound_eps=eps
        )
        assert_allclose(plain["dx"], delta, atol=1e-6)
        assert_allclose(info["dx"], expected, atol=1e-6)
        assert_array_equal(info["dx_full"], [*info["dx"], *plain["dx_full"][3:]])


def test_steps_omit_the_variables_of_the_l1_penalty():
    options = {"l1_exact_penalty_barrier": "yes", "tol": 1e-9}
    expected = differences_of_resolves()["x"][FREE]
    solver, *_ = solved(MIXED, **options)
    assert solver.block_dims == [11, 4, 2, 4, 6, 2, 3, 3]
    assert_allclose(solver.parametric_step(PINS, DELTAS), expected, atol=1e-5)
    problem = MIXED.problem(**options)
    _, info = problem.solve_with_sens(MIXED.x0, PINS, DELTAS)
    assert_allclose(info["dx"], expected, atol=1e-5)
    assert info["dx_full"].size == solver.kkt_dim


INEQUALITY_PIN = (
    "pin constraint index 0 is an inequality (not an equality row); "
    "parameter pins must be exact equalities"
)


@pytest.mark.parametrize(
    "options, request_, present, error",
    [
        ({}, {"deltas": [1]}, SCALING_KEYS | {"dx", "dx_full"}, None),
        ({}, {"compute_reduced_hessian": True}, SCALING_KEYS | HESSIAN_KEYS, None),
        ({}, {"pin_constraint_indices": [], "deltas": [], "rh_eigendecomp": True},
         set(SENS_KEYS[:-1]), None),
        ({"max_iter": 2}, {"deltas": [1]}, set(), None),
        ({"algorithm": "active-set-sqp"}, {"deltas": [1]}, set(), None),
        ({}, {"pin_constraint_indices": [0], "deltas": [1]}, set(), INEQUALITY_PIN),
        ({"obj_scaling_factor": 0.0}, {"deltas": [1]}, set(),
         "PdSensBacksolver::new failed: invalid obj_scaling_factor 0"),
        ({}, {"deltas": [np.nan], "compute_reduced_hessian": True}, SCALING_KEYS,
         "SensApplication::parametric_step failed"),
        ({}, {"deltas": [1], "rh_eigendecomp": True, "obj_scal": np.nan},
         SCALING_KEYS | {"dx", "dx_full"}, "SensApplication::compute_reduced_hessian_eigen failed"),
    ],
)  # fmt: skip
def test_entries_of_solve_with_sens(options, request_, present, error):
    problem = HS71.problem(**options)
    x, info = problem.solve_with_sens(HS71.x0, **{"pin_constraint_indices": [1], **request_})
    plain_x, plain = problem.solve(HS71.x0)
    assert_array_equal(x, plain_x)
    assert info["status"] == plain["status"]
    assert list(info) == list(plain)[:20] + SENS_KEYS
    assert info["sens_error"] == error
    assert keys_present(info) - {"sens_error"} == present


NO_FACTOR = "{}: no converged factor (call solve() first)"
QUESTIONS = {
    "kkt_solve": lambda solver: solver.kkt_solve([1]),
    "kkt_solve_many": lambda solver: solver.kkt_solve_many([], 0),
    "parametric_step": lambda solver: solver.parametric_step([1], [1]),
    "reduced_hessian": lambda solver: solver.reduced_hessian([1], scaled=True),
    "nlp_scaling": lambda solver: solver.nlp_scaling,
    "kkt_perturbations": lambda solver: solver.kkt_perturbations,
}


@pytest.mark.parametrize("name", QUESTIONS)
def test_questions_need_a_converged_solve(name):
    problem = HS71.problem()
    solver = tarsel.Solver(problem)

    def assert_refused(text):
        assert (solver.converged, solver.kkt_dim, solver.block_dims) == (False, None, None)
        with raises(RuntimeError, text):
            QUESTIONS[name](solver)

    assert_refused(NO_FACTOR.format(name))
    HS71.assert_optimal(*solver.solve(HS71.x0))
    with raises(ValueError, "x0: expected length 4, got 1"):
        solver.solve([0])
    assert solver.converged
    problem.add_option("max_iter", 1)
    assert solver.solve(HS71.x0)[1]["status"] == -1
    assert_refused(NO_FACTOR.format(name) if name == "kkt_solve_many" else "Solver: not converged")


def test_a_failed_capture_is_announced(capfd):
    solver, _, info = solved(KNOWN["bounds"], obj_scaling_factor=0.0)
    assert info["status"] == 0 and not solver.converged
    notice = "tarsel: Solver could not capture the KKT factor: invalid obj_scaling_factor 0\n"
    assert capfd.readouterr().err == notice


OUT_OF_RANGE = "pin_constraint_indices[..] = {} out of range [0, m=2)"
DELTA_COUNT = "deltas length 1 must equal pin_constraint_indices length 2"
FAILED = "Solver: sensitivity computation failed: "


@pytest.mark.parametrize(
    "method, arguments, kind, text",
    [
        ("kkt_solve", ([0] * 15,), ValueError, "Solver: rhs length 15 != expected 16"),
        ("kkt_solve", ("12",), TypeError, "argument 'rhs': Can't extract `str` to `Vec`"),
        ("kkt_solve_many", ([0] * 31, 2), ValueError,
         "kkt_solve_many: rhs_flat length 31 != n_rhs (2) * kkt_dim (16) = 32"),
        ("kkt_solve_many", ([], 2**60), ValueError,
         f"kkt_solve_many: rhs_flat length 0 != n_rhs ({2**60}) * kkt_dim (16) = {2**64}"),
        ("parametric_step", ([1, 2, -1], [0]), ValueError, OUT_OF_RANGE.format(2)),
        ("parametric_step", ([1, 1], [0]), ValueError, DELTA_COUNT),
        ("parametric_step", ([0], [1]), RuntimeError, FAILED + INEQUALITY_PIN),
        ("parametric_step", ([1], [INF]), RuntimeError,
         FAILED + "SensApplication::parametric_step failed"),
        ("reduced_hessian", ([-1],), ValueError, OUT_OF_RANGE.format(-1)),
        ("reduced_hessian", ([2**32 + 1],), ValueError, OUT_OF_RANGE.format(2**32 + 1)),
        ("reduced_hessian", ([1, 0], 1.0, True), RuntimeError, FAILED + INEQUALITY_PIN),
        ("solve_with_sens", (HS71.x0, [1, 2], [0]), ValueError, OUT_OF_RANGE.format(2)),
        ("solve_with_sens", (HS71.x0, [1, 1], [0]), ValueError, DELTA_COUNT),
        ("solve_with_sens", (HS71.x0, [1]), ValueError,
         "solve_with_sens: pass deltas=..., compute_reduced_hessian=True, or both"),
    ],
)  # fmt: skip
def test_bad_arguments(method, arguments, kind, text):
    target = HS71.problem() if method == "solve_with_sens" else solved(HS71)[0]
    with raises(kind, text):
        getattr(target, method)(*arguments)


def test_solver_needs_a_problem():
    with pytest.raises(TypeError, match="argument 'problem'"):
        tarsel.Solver(HS71.callbacks())


def test_another_thread_may_not_use_a_solver_but_may_drop_it():
    solvers = [solved(HS71)[0]]
    with ThreadPoolExecutor(1) as pool:
        for use in (lambda: solvers[0].converged, lambda: solvers[0].solve(HS71.x0)):
            with pytest.raises(Exception, match="PySolver is unsendable, but sent to another"):
                pool.submit(use).result()
        assert solvers[0].parametric_step([1], [1]).size == 4
        pool.submit(solvers.clear).result()


@pytest.mark.parametrize(
    "outer, inner, outcome",
    [
        ("solver", lambda p, s: s.converged, "Already mutably borrowed"),
        ("solver", lambda p, s: s.solve(HS71.x0), "Already borrowed"),
        ("solver", lambda p, s: p.add_option("max_iter", 1), None),
        ("problem", lambda p, s: s.solve(HS71.x0), "Already mutably borrowed"),
        ("problem", lambda p, s: p.m, "Already mutably borrowed"),
    ],
)
def test_reentry_from_a_callback(outer, inner, outcome):
    callbacks, outcomes = HS71.callbacks(), set()
    problem = HS71.problem(callbacks)
    solver = tarsel.Solver(problem)

    def intermediate(**_):
        try:
            outcomes.add(inner(problem, solver))
        except RuntimeError as error:
            outcomes.add(str(error))
        return True

    callbacks.intermediate = intermediate
    if outer == "solver":
        HS71.assert_optimal(*solver.solve(HS71.x0))
    else:
        HS71.assert_optimal(*problem.solve_with_sens(HS71.x0, [1], [1]))
    assert outcomes == {outcome}


def test_solver_keeps_its_problem_alive_and_calls_it_no_more():
    callbacks = HS71.callbacks()
    solver, *_ = solved(HS71, callbacks=callbacks)
    callbacks.f = callbacks.g = None
    callbacks = weakref.ref(callbacks)
    gc.collect()
    assert callbacks() is not None
    assert_array_equal(solver.parametric_step([1], [1]), solved(HS71)[0].parametric_step([1], [1]))


def test_solver_stored_on_its_own_problem_object_is_collected():
    callbacks = HS71.callbacks()
    callbacks.solver, *_ = solved(HS71, callbacks=callbacks)
    gc.collect()
    assert callbacks.solver.converged
    callbacks = weakref.ref(callbacks)
    gc.collect()
    assert callbacks() is None
