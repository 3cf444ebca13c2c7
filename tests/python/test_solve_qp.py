"""Convex QPs: every way to solve one, sensitivity, and bad input."""

import itertools
from concurrent.futures import ThreadPoolExecutor
from dataclasses import replace

import numpy as np
import pytest
from convex_support import (
    Program,
    QpFactorization,
    QpProblem,
    exact_solution,
    solve_qp,
    solve_qp_batch,
    solve_qp_multi_rhs,
    solve_socp,
    triplets,
)
from tarsel import QpSensitivity

N = 8


def random_qp(seed=0):
    """Strictly convex; at the solution some inequalities and some bounds are active."""
    random = np.random.default_rng(seed)
    root, A, G = (random.normal(size=(rows, N)) for rows in (N, 2, 5))
    lb = np.where(np.arange(N) % 2, -0.4, -np.inf)
    ub = np.where(np.arange(N) % 3, 1e20, 0.3)
    P = root.T @ root + np.eye(N)
    return Program(5 * random.normal(size=N), P, A, [0.1, -0.2], G, np.full(5, 0.5), lb, ub)


def cached_solve(problem, **options):
    return QpFactorization(problem).solve(problem, **options)


ROADS = {
    "cold": solve_qp,
    "warm": lambda problem: solve_qp(problem, warm_start={}),
    "cached": cached_solve,
}
every_road = pytest.mark.parametrize("solve", ROADS.values(), ids=ROADS)


def test_all_roads_agree():
    base = random_qp()
    programs = [replace(base, c=base.c + 0.01 * k) for k in range(6)]
    problems = [program.qp() for program in programs]
    cold = [solve_qp(problem) for problem in problems]
    factorization = QpFactorization(base.qp())
    for results in (
        cold,
        [solve_qp(problem, warm_start=cold[0]) for problem in problems],
        [factorization.solve(problem) for problem in problems],
        [factorization.solve(problem, cold[0]) for problem in problems],
        solve_qp_batch(problems),
        solve_qp_batch(problems, warm_starts=cold[::-1]),
        solve_qp_multi_rhs(base.qp(), [program.c for program in programs]),
    ):
        for program, result, reference in zip(programs, results, cold, strict=True):
            program.assert_solved_by(result)
            np.testing.assert_allclose(result["x"], reference["x"], atol=1e-6)
            assert result["residuals"]["kkt_error"] < 1e-6


def test_warm_start_saves_iterations_and_tolerates_any_lengths():
    program = random_qp()
    solution = program.solve()
    for solve in (solve_qp, cached_solve):
        unseeded = solve(program.qp(), warm_start={})
        assert solve(program.qp(), warm_start=solution)["iters"] < unseeded["iters"]
        for key in ("x", "y", "z", "z_lb", "z_ub"):
            for values in ([1.0], np.ones(50)):
                program.assert_solved_by(solve(program.qp(), warm_start={**solution, key: values}))


@pytest.mark.parametrize("warm_start", [None, {}])
def test_result_and_trace(warm_start):
    program = random_qp()
    result = program.solve(max_iter=3, warm_start=warm_start, collect_iterates=True)
    keys = ["status", "obj", "iters", "residuals", "iterates", "x", "y", "z", "z_lb", "z_ub"]
    assert list(result) == keys
    assert (result["status"], result["iters"]) == ("iteration_limit", 2)
    assert [record["iter"] for record in result["iterates"]] == [0, 1, 2]

    result = program.solve(warm_start=warm_start, collect_iterates=True)
    last = result["iterates"][-1]
    assert (last["iter"], last["alpha_primal"], last["alpha_dual"]) == (result["iters"], 0, 0)
    assert last["objective"] == pytest.approx(result["obj"])

    result = program.solve(max_iter=0, warm_start=warm_start)
    assert (result["status"], result["iters"], result["obj"]) == ("iteration_limit", 0, 0)
    assert result["residuals"]["primal_infeasibility"] == 0.2


@every_road
@pytest.mark.parametrize(
    "program, status, x",
    [
        (Program([]), "optimal", []),
        (Program([0, 0], np.eye(2), A=[1, 1], b=[2]), "optimal", [1, 1]),
        (Program([-1, -2], G=[1, 1], h=[1], lb=[0, 0]), "optimal", [0, 1]),
        (Program([1], lb=[2], ub=[np.inf]), "optimal", [2]),
        # An optimum of x = 0 whose terms cancel in part: they fall with x and no faster than the
        # complementarity, and only their size against the units that the data set ends it.
        (Program([1, -1], G=[-0.99, 1], h=[0], lb=[0, 0]), "optimal", [0, 0]),
        (Program([1], lb=[1], ub=[0]), "primal_infeasible", None),
        (Program([-1], lb=[0]), "dual_infeasible", None),
        (Program([np.nan], [[1]]), "numerical_failure", None),
        (Program([1], [[1]], A=[1], b=[np.nan]), "numerical_failure", None),
        (Program([1], [[1]], lb=[np.inf]), "numerical_failure", None),
    ],
)
def test_small_programs(solve, program, status, x):
    result = solve(program.qp())
    assert result["status"] == status
    if x is None:
        assert not result["residuals"]["kkt_error"] < 1e-3
    else:
        np.testing.assert_allclose(result["x"], x, atol=1e-6)
        assert result["residuals"]["kkt_error"] < 1e-6


def test_a_gap_that_the_residuals_cancel_is_not_convergence():
    # minimize 1e8 t + sum(x) subject to t = 1 and 0 <= x <= 1e6 t
    n = 10_000
    rows = np.arange(n)
    G = np.r_[rows, rows], np.r_[rows, np.full(n, n)], np.repeat([1, -1e6], n)
    c, A = np.r_[np.ones(n), 1e8], ([0], [n], [1])
    problem = QpProblem(n + 1, c, [], [], [], *A, [1], *G, np.zeros(n), lb=np.zeros(n + 1))
    result = solve_qp(problem)
    assert (result["status"], result["obj"]) == ("optimal", pytest.approx(1e8, rel=1e-5))


def grid_flows(k):
    """Least-squares flows on the edges of a k×k grid that carry a unit supply out of every node,
    through a free edge at each node of two opposite sides: Px = x on the grid's edges, A the
    nodes' balance."""
    node = np.arange(k * k).reshape(k, k)
    ends = [(node[:, :-1], node[:, 1:]), (node[:-1, :], node[1:, :])]
    tails = np.concatenate([tail.ravel() for tail, _ in ends])
    heads = np.concatenate([head.ravel() for _, head in ends])
    sides = np.concatenate([node[:, 0], node[:, -1]])
    edges, free = len(tails), len(sides)
    rows = np.concatenate([tails, heads, sides])
    cols = np.concatenate([np.arange(edges), np.arange(edges), edges + np.arange(free)])
    vals = np.concatenate([np.ones(edges), -np.ones(edges), np.ones(free)])
    c = np.r_[-np.ones(edges), np.zeros(free)]
    return c, np.arange(edges), (rows, cols, vals), np.ones(k * k)


def test_a_gap_of_many_large_terms_is_judged_by_its_rounding():
    # The gap sums about 3k² products, their sizes several times the objective's: their rounding
    # alone keeps it above tol, and the solve must not wait for it to fall below.
    import scipy.sparse as sp
    from scipy.sparse.linalg import spsolve

    c, curved, (rows, cols, vals), b = grid_flows(50)
    n = len(c)
    ones = np.ones(len(curved))
    result = solve_qp(QpProblem(n, c, curved, curved, ones, rows, cols, vals, b, [], [], [], []))
    P = sp.coo_matrix((ones, (curved, curved)), (n, n))
    A = sp.coo_matrix((vals, (rows, cols)), (len(b), n))
    x = spsolve(sp.bmat([[P, A.T], [A, None]]).tocsc(), np.r_[-c, b])[:n]
    assert result["status"] == "optimal"
    assert result["obj"] == pytest.approx(c @ x + 0.5 * x[curved] @ x[curved], rel=1e-8)
    assert result["iters"] <= 8


def side_by_side(program, k):
    """k copies of `program` on variables and rows of their own: the objective k times as large,
    every relative measure of each iterate as it was."""
    import scipy.sparse as sp

    def blocks(M):
        stacked = sp.coo_matrix(sp.block_diag([sp.coo_matrix(M)] * k))
        return stacked.row, stacked.col, stacked.data

    vectors = (program.c, program.b, program.h, program.lb, program.ub)
    c, b, h, lb, ub = (np.tile(v, k) for v in vectors)
    P, A, G = blocks(np.tril(program.P)), blocks(program.A), blocks(program.G)
    return QpProblem(len(c), c, *P, *A, b, *G, h, lb, ub)


@pytest.mark.parametrize("k", [3000, 10_000])
def test_copies_side_by_side_take_about_the_iterations_of_one(k):
    # The gap grows with the objective while each copy's accuracy stays as it was: the loop stops
    # when the gap is small against the objective, not when it falls below tol, at most one
    # iteration later than a copy alone for the room it keeps, and one for the path.
    one = Program(c=[-3, 1, 2], P=[[2, 0.5, 0], [0.5, 1, 0], [0, 0, 0]], A=[[1, 1, 1]], b=[2],
                  G=[[1, -1, 0]], h=[1], lb=np.zeros(3), ub=np.full(3, 10.0))
    alone, together = one.solve(), solve_qp(side_by_side(one, k))
    assert together["status"] == "optimal"
    assert together["obj"] / k == pytest.approx(alone["obj"], rel=1e-7)
    assert together["iters"] <= alone["iters"] + 2


def test_a_failure_in_a_batch_stays_in_its_slot():
    good, bad = random_qp().qp(), Program([1], [[np.nan]]).qp()
    statuses = [result["status"] for result in solve_qp_batch([good, bad, good])]
    assert statuses == ["optimal", "numerical_failure", "optimal"]
    assert solve_qp_batch([]) == solve_qp_multi_rhs(good, []) == []


@pytest.mark.parametrize(
    "other",
    [
        Program([1, 1], G=[0, 1], h=[1]),
        Program([1, 1], G=[1, 0], h=[1], lb=[0, -np.inf]),
        Program([1, 1], G=[[1, 0], [0, 0]], h=[1, 1]),
        Program([1, 1], A=[1, 0], b=[1]),
        Program([1, 1]),
    ],
)
def test_factorization_refuses_another_structure(other):
    base = Program([1, 1], np.eye(2), G=[1, 0], h=[1])
    factorization = QpFactorization(base.qp())
    result = factorization.solve(other.qp())
    assert (result["status"], result["iters"]) == ("numerical_failure", 0)
    assert len(result["z"]) == len(other.h) and not result["x"].any()
    base.assert_solved_by(factorization.solve(base.qp()))


def test_parametric_step_matches_finite_differences():
    program = random_qp()
    sensitivity = QpSensitivity(program.qp(), tol=1e-11)
    assert sensitivity.kkt_dim > N + 2
    change = np.array([1e-4, -3e-4])
    moved = replace(program, b=program.b + change).solve(tol=1e-11)
    step = sensitivity.parametric_step([1, 0, 1], [-1e-4, 1e-4, -2e-4])
    np.testing.assert_allclose(step, moved["x"] - sensitivity.x, atol=1e-9)
    assert sensitivity.obj == pytest.approx(program.solve()["obj"])


def near_miss(**constraints):
    """min |x|²/2 with x₀ + x₁ + x₂ = 1 and x₀ ≥ 0.5, active, and x₁ ≤ 0.251 or x₁ ≥ 0.249,
    inactive with a slack of 0.001, where a solve to the default tolerance leaves it a multiplier
    of a few 1e-6, above `active_tol`."""
    return Program(np.zeros(3), np.eye(3), [[1, 1, 1]], [1], **constraints)


NEAR_MISSES = {
    "row": near_miss(G=[[-1, 0, 0], [0, 1, 0]], h=[-0.5, 0.251]),
    "upper bound": near_miss(lb=[0.5, -np.inf, -np.inf], ub=[np.inf, 0.251, np.inf]),
    "lower bound": near_miss(lb=[0.5, 0.249, -np.inf]),
}


@pytest.mark.parametrize("program", NEAR_MISSES.values(), ids=NEAR_MISSES)
def test_a_multiplier_below_its_slack_is_not_active(program):
    sensitivity = QpSensitivity(program.qp())
    delta = 5e-4
    ahead, behind = (replace(program, b=program.b + d).solve(tol=1e-11) for d in (delta, -delta))
    differences = (ahead["x"] - behind["x"]) / (2 * delta)
    np.testing.assert_allclose(sensitivity.parametric_step([0], [1.0]), differences, atol=1e-5)
    reduced = sensitivity.reduced_hessian()
    assert (sensitivity.kkt_dim, reduced["n_dof"]) == (5, 1)
    np.testing.assert_allclose(reduced["matrix"], [1.0])


def rescaled(program, objective, equalities, inequalities):
    """The same QP in other units: the objective times `objective`, row i of A and b times
    `equalities[i]`, row i of G and h times `inequalities[i]`."""
    equalities = np.broadcast_to(equalities, program.b.shape)
    return replace(
        program,
        P=objective * program.P,
        c=objective * program.c,
        A=equalities[:, None] * program.A,
        b=equalities * program.b,
        G=np.reshape(inequalities, (-1, 1)) * program.G,
        h=inequalities * program.h,
    )


UNITS = [(1, 1), (1e-2, 1), (1e-4, 1), (1e-5, 1), (1e3, 1), (1e-4, 1e2), (1e3, 1e-2)]


@pytest.mark.parametrize("objective, row", UNITS)
@pytest.mark.parametrize("program", NEAR_MISSES.values(), ids=NEAR_MISSES)
def test_the_active_set_does_not_depend_on_units(program, objective, row):
    """Only x₀ ≥ 0.5 is active, so b moves x₁ and x₂ alike, whatever the units."""
    inequalities = np.array([row, 1 / row])[: len(program.h)]
    sensitivity = QpSensitivity(rescaled(program, objective, row, inequalities).qp())
    np.testing.assert_allclose(sensitivity.parametric_step([0], [row]), [0, 0.5, 0.5], atol=1e-7)
    reduced = sensitivity.reduced_hessian()
    assert (sensitivity.kkt_dim, reduced["n_dof"]) == (5, 1)
    np.testing.assert_allclose(reduced["matrix"], [objective], rtol=1e-7)


@pytest.mark.parametrize("objective", [1e3, 1e-5])
@pytest.mark.parametrize("seed", range(4))
def test_steps_do_not_depend_on_units(seed, objective):
    program = random_qp(seed)
    random = np.random.default_rng(seed)
    equalities, inequalities = 10.0 ** random.uniform(-2, 2, 2), 10.0 ** random.uniform(-2, 2, 5)
    sensitivity = QpSensitivity(rescaled(program, objective, equalities, inequalities).qp())
    delta = 1e-4
    for i, unit in enumerate(equalities):
        change = np.eye(2)[i] * delta
        ahead, behind = (replace(program, b=program.b + d).solve(tol=1e-11) for d in (change, -change))
        differences = (ahead["x"] - behind["x"]) / (2 * delta)
        np.testing.assert_allclose(sensitivity.parametric_step([i], [unit]), differences, atol=1e-8)


def nearest_point(total=3.0):
    """The point nearest to the origin with x₀ + x₁ + x₂ = total and x₀ ≤ 0.5, which is
    (0.5, (total − 0.5)/2, (total − 0.5)/2)."""
    return Program(np.zeros(3), np.eye(3), [[1, 1, 1]], [total], [[1, 0, 0]], [0.5])


ROW_UNITS = {
    "huge inequality": (nearest_point(), 1, 1e50),
    "tiny inequality": (nearest_point(), 1, 1e-50),
    "extreme rows": (nearest_point(), 1e-200, 1e200),
    "mixed rows": (random_qp(3), [1e-20, 1e15], [1e-30, 1e12, 1, 1e30, 1e-8]),
}
ROW_ROADS = {
    **{name: lambda program, solve=solve: solve(program.qp()) for name, solve in ROADS.items()},
    "batch": lambda program: solve_qp_batch([program.qp()])[0],
    "cones": lambda program: solve_socp(program.qp(), [("nonneg", len(program.h))]),
}


@pytest.mark.parametrize("solve", ROW_ROADS.values(), ids=ROW_ROADS)
@pytest.mark.parametrize("program, equalities, inequalities", ROW_UNITS.values(), ids=ROW_UNITS)
def test_rows_in_any_units_give_the_same_solution(solve, program, equalities, inequalities):
    reference = program.solve(tol=1e-11)
    result = solve(rescaled(program, 1, equalities, inequalities))
    assert result["status"] == "optimal"
    assert result["obj"] == pytest.approx(reference["obj"], rel=1e-7)
    np.testing.assert_allclose(result["x"], reference["x"], atol=1e-6)
    np.testing.assert_allclose(result["y"] * equalities, reference["y"], rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(result["z"] * inequalities, reference["z"], rtol=1e-5, atol=1e-6)


def random_lp(seed, infeasible=False):
    """Feasible and bounded by its box; with `infeasible`, two rows ask g·x ≤ −1 and g·x ≥ 1."""
    random = np.random.default_rng(seed)
    n = 10
    A, G = random.normal(size=(3, n)), random.normal(size=(16, n))
    x0 = random.uniform(-0.5, 0.5, n)
    h = G @ x0 + random.uniform(0.1, 1, len(G))
    if infeasible:
        G, h = np.r_[G, G[:1], -G[:1]], np.r_[h, -1, -1]
    bounds = np.ones(n)
    return Program(random.normal(size=n), None, A, A @ x0, G, h, -bounds, bounds)


UNITS_PROGRAMS = {
    "lp": random_lp(1),
    "qp": random_qp(1),
    "infeasible lp": random_lp(2, infeasible=True),
    "unbounded lp": Program([-1, -1, 0], A=[0, 0, 1], b=[2], G=[[-1, 1, 0], [1, -1, 1]], h=[1, 3],
                            lb=[0, 0, -np.inf]),
}
ALL_ROADS = {
    **ROW_ROADS,
    "multi_rhs": lambda program: solve_qp_multi_rhs(program.qp(), [program.c])[0],
}
del ALL_ROADS["cones"]


def random_units(seed, program, largest, exact):
    """Units for each row of A and of G: 2ᵏ with |k| ≤ `largest`, or 10ᵘ with |u| ≤ `largest`."""
    random = np.random.default_rng(seed)
    exponents = [random.uniform(-largest, largest, len(rows)) for rows in (program.b, program.h)]
    return [2.0 ** np.round(e) if exact else 10.0**e for e in exponents]


# (objective, row units as (largest exponent, exact), exact)
OTHER_UNITS = {
    "objective times 2^-27": (2.0**-27, None, True),
    "objective times 2^27": (2.0**27, None, True),
    "rows times 2^k": (1, (130, True), True),
    "rows and objective times 2^k": (2.0**-40, (30, True), True),
    "rows times 10^u": (1, (20, False), False),
    "rows and objective times 10^u": (1e-9, (8, False), False),
}


@pytest.mark.parametrize("solve", ALL_ROADS.values(), ids=ALL_ROADS)
@pytest.mark.parametrize("units", OTHER_UNITS.values(), ids=OTHER_UNITS)
@pytest.mark.parametrize("program", UNITS_PROGRAMS.values(), ids=UNITS_PROGRAMS)
def test_a_program_in_other_units_gets_the_same_answer(program, units, solve):
    """An exact change of units changes no bit of the solve. Another keeps the verdict, the
    optimum and feasibility in the given units, all held against the solve as given, which the
    optimality conditions check."""
    objective, rows, exact = units
    equalities, inequalities = random_units(7, program, *rows) if rows else (1, 1)
    given = solve(program)
    result = solve(rescaled(program, objective, equalities, inequalities))
    assert result["status"] == given["status"]
    if exact:
        assert result["iters"] == given["iters"]
        np.testing.assert_array_equal(result["x"], given["x"])
        np.testing.assert_array_equal(result["z"] * inequalities / objective, given["z"])
    if given["status"] != "optimal":
        assert given["status"] in ("primal_infeasible", "dual_infeasible")
        return
    program.assert_solved_by(given)
    assert result["obj"] == pytest.approx(objective * given["obj"], rel=1e-7)
    x = result["x"]
    np.testing.assert_allclose(program.A @ x, program.b, atol=1e-6)
    assert (program.G @ x - program.h).max() < 1e-6
    assert (program.lb - x).max(initial=0) < 1e-6 and (x - program.ub).max(initial=0) < 1e-6


def far_units_beside_a_tiny_entry():
    """An infeasible LP where x₁'s only entry is 1e-300 and its cost is 0.5: its unit in the
    copy is near 2^997, and the objective's factor there near 2^-995, past the normal numbers once
    the objective is 2^28 times larger."""
    G = [[1.6, 0], [0.5, 0], [0, 1e-300]]
    return Program([-1.7, 0.5], None, [[-1.7, 0]], [1], G, [0.5, 1.3, 1.4], [0, 0], [np.inf] * 2)


@pytest.mark.parametrize("exponent", [30, 60, 100])
def test_an_objective_in_far_powers_of_two_beside_a_tiny_entry_changes_no_bit(exponent):
    """The same run, to the bit, and a certificate that holds: a positive multiple of the one as
    given, which is itself near the end of the range."""
    program = far_units_beside_a_tiny_entry()
    given = program.solve()
    result = rescaled(program, 2.0**exponent, 1, 1).solve()
    assert (result["status"], result["iters"]) == (given["status"], given["iters"])
    assert result["status"] == "primal_infeasible"
    np.testing.assert_array_equal(result["x"], given["x"])
    scaled, as_given = np.r_[result["y"], result["z"]], np.r_[given["y"], given["z"]]
    held = as_given != 0
    np.testing.assert_array_equal(scaled[~held], 0.0)
    ratios = scaled[held] / as_given[held]
    assert ratios.size and np.all(ratios == ratios[0]) and ratios[0] > 0


def with_empty_row(program, equality, rhs):
    """The program and a row without entries: 0 = rhs or 0 ≤ rhs."""
    n = len(program.c)
    if equality:
        return replace(program, A=np.r_[program.A, np.zeros((1, n))], b=np.r_[program.b, rhs])
    return replace(program, G=np.r_[program.G, np.zeros((1, n))], h=np.r_[program.h, rhs])


EMPTY_ROWS = {
    **{f"0 <= {rhs:g}": (False, rhs, True) for rhs in (0, 1e10, 1e100, 1e200, 1e300, np.inf)},
    "0 = 0": (True, 0, True),
    **{f"0 <= {rhs:g}": (False, rhs, False) for rhs in (-1, -1e-300)},
    **{f"0 = {rhs:g}": (True, rhs, False) for rhs in (1e-300, -1e10)},
}
EMPTY_ROW_ROADS = {**ALL_ROADS, "cones": ROW_ROADS["cones"]}


@pytest.mark.parametrize("solve", EMPTY_ROW_ROADS.values(), ids=EMPTY_ROW_ROADS)
@pytest.mark.parametrize("equality, rhs, holds", EMPTY_ROWS.values(), ids=EMPTY_ROWS)
def test_a_row_without_entries_is_judged_by_its_right_hand_side(solve, equality, rhs, holds):
    program = nearest_point()
    given = solve(program)
    augmented = with_empty_row(program, equality, rhs)
    result = solve(augmented)
    if holds:
        augmented.assert_solved_by(result)
        assert result["iters"] == given["iters"]
        np.testing.assert_array_equal(result["x"], given["x"])
        return
    assert result["status"] == "primal_infeasible"
    # A certificate: Aᵀy + Gᵀz = 0 with z ≥ 0 and bᵀy + hᵀz < 0.
    y, z = result["y"], result["z"]
    np.testing.assert_allclose(augmented.A.T @ y + augmented.G.T @ z, 0, atol=1e-12)
    assert z.min() >= 0 and augmented.b @ y + augmented.h @ z < 0


@pytest.mark.parametrize("solve", EMPTY_ROW_ROADS.values(), ids=EMPTY_ROW_ROADS)
@pytest.mark.parametrize("row", [[0, 1, 0], [1, -2, 1e-3]], ids=["x1 <= inf", "three entries <= inf"])
def test_a_row_with_entries_and_an_infinite_right_hand_side_binds_nothing(solve, row):
    program = nearest_point()
    given = solve(program)
    augmented = replace(program, G=np.r_[program.G, [row]], h=np.r_[program.h, np.inf])
    result = solve(augmented)
    augmented.assert_solved_by(result)
    assert result["z"][-1] == 0
    np.testing.assert_array_equal(result["x"], given["x"])


IDLE_ROW_ROADS = {
    **ALL_ROADS,
    "warm from its answer": lambda program: solve_qp(program.qp(), warm_start=program.solve()),
    "cones": ROW_ROADS["cones"],
}
UNBOUNDED_BESIDE_INFINITE_ROWS = {
    "x0 + x1 <= inf": Program([-1, 1], G=[[1, 1]], h=[np.inf], lb=[0, 0]),
    "beside x0 - x2 <= 1": Program([-1, 1, -1], G=[[1, 1, 1], [1, 0, -1]], h=[np.inf, 1], lb=np.zeros(3)),
}


@pytest.mark.parametrize("solve", IDLE_ROW_ROADS.values(), ids=IDLE_ROW_ROADS)
@pytest.mark.parametrize("program", UNBOUNDED_BESIDE_INFINITE_ROWS.values(), ids=UNBOUNDED_BESIDE_INFINITE_ROWS)
def test_an_unbounded_program_with_rows_that_bind_nothing_is_dual_infeasible(solve, program):
    result = solve(program)
    assert result["status"] == "dual_infeasible"
    # A direction of the rows that bind: c·x < 0, x ≥ 0, and g·x ≤ 0 where h is finite.
    x = result["x"]
    size = np.abs(x).max()
    finite = np.isfinite(program.h)
    assert program.c @ x < -1e-3 * size and x.min() > -1e-7 * size
    assert (program.G[finite] @ x).max(initial=0) < 1e-7 * size


def one_equality_beside_tiny_entries(k, s, curved):
    """min x₀ + Σtᵢ with x₀ + x₁ = 1 and k rows s·x₁ + tᵢ ≤ 1 over x, t ≥ 0, at x₁ = 1 with objective
    0; `curved`, min x₀² − 2x₀ + Σtᵢ with x₀ + x₁ = 2, at x = (1, 1) with objective −1. The tiny
    entries of x₁ do not change how large the equality holds it."""
    n = 2 + k
    G = np.c_[np.zeros(k), np.full(k, s), np.eye(k)]
    lb = np.zeros(n)
    if curved:
        P = np.zeros((n, n))
        P[0, 0] = 2
        return Program(np.r_[-2, 0, np.ones(k)], P, [[1, 1] + [0] * k], [2], G, np.ones(k), lb), [1, 1], -1
    return Program(np.r_[1, 0, np.ones(k)], None, [[1, 1] + [0] * k], [1], G, np.ones(k), lb), [0, 1], 0


TINY_BESIDE_EQUALITY = [(1, 1e-30), (3, 1e-20), (30, 1e-14), (2, 1e-300)]


@pytest.mark.parametrize("solve", IDLE_ROW_ROADS.values(), ids=IDLE_ROW_ROADS)
@pytest.mark.parametrize("curved", [False, True], ids=["lp", "qp"])
@pytest.mark.parametrize("k, s", TINY_BESIDE_EQUALITY)
def test_an_equality_holds_its_variable_beside_tiny_entries(solve, curved, k, s):
    program, x, objective = one_equality_beside_tiny_entries(k, s, curved)
    result = solve(program)
    program.assert_solved_by(result)
    np.testing.assert_allclose(result["x"][:2], x, atol=1e-6)
    np.testing.assert_allclose(result["x"][2:], 0, atol=1e-6)
    assert result["obj"] == pytest.approx(objective, abs=1e-6)


def budget(limit):
    """min −x₀ − 2x₁ with x₀ + x₁ ≤ 1 and x ≥ 0, at (0, 1), and x₁ ≤ `limit` if given."""
    if limit is None:
        return Program([-1, -2], G=[[1, 1]], h=[1], lb=[0, 0])
    return Program([-1, -2], G=[[1, 1], [0, 1]], h=[1, limit], lb=[0, 0])


def boxed_lp_with_far_rows(limit, seed=7):
    """A random LP in the box −1 ≤ x ≤ 1 and, if `limit` is given, a fifth more rows g·x ≤ `limit`."""
    program = random_lp(seed)
    if limit is None:
        return program
    extra = np.random.default_rng(seed).normal(size=(len(program.h) // 5, len(program.c)))
    return replace(program, G=np.r_[program.G, extra], h=np.r_[program.h, np.full(len(extra), limit)])


def free_qp(limit):
    """min x₀² + x₁² − 4x₁ with x₀ + x₁ ≤ 1 over free variables, at (−0.5, 1.5), and −x₀ + x₁ ≤
    `limit` if given, which nothing shows out of reach."""
    if limit is None:
        return Program([0, -4], 2 * np.eye(2), G=[[1, 1]], h=[1])
    return Program([0, -4], 2 * np.eye(2), G=[[1, 1], [-1, 1]], h=[1, limit])


def reference_objective(program):
    from scipy.optimize import linprog

    if program.P.any():
        x = exact_solution(program)
        return x @ program.P @ x / 2 + program.c @ x
    bounds = list(zip(program.lb, program.ub)) if len(program.ub) else (0, None)
    equalities = (program.A, program.b) if len(program.b) else (None, None)
    return linprog(program.c, program.G, program.h, *equalities, bounds=bounds).fun


FAR_LIMITS = [1e20, 1e100, 1e200, 1e300, np.inf]


@pytest.mark.parametrize("solve", IDLE_ROW_ROADS.values(), ids=IDLE_ROW_ROADS)
@pytest.mark.parametrize("limit", FAR_LIMITS)
@pytest.mark.parametrize("family", [budget, boxed_lp_with_far_rows, free_qp], ids=["budget", "boxed lp", "free qp"])
def test_rows_of_far_h_cost_nothing_and_keep_the_answer(solve, limit, family):
    plain, program = family(None), family(limit)
    given, result = solve(plain), solve(program)
    program.assert_solved_by(result)
    assert result["iters"] <= given["iters"]
    assert not result["z"][len(plain.h) :].any()
    assert result["obj"] == pytest.approx(reference_objective(plain), rel=1e-7, abs=1e-7)


@pytest.mark.parametrize("limit", [1e12, 1e20])
@pytest.mark.parametrize("road", ["cold", "batch", "multi_rhs", "cones"])
def test_a_row_of_far_h_that_binds_is_kept(road, limit):
    # min −x₀ − 2x₁ − x₂ with x₀ + x₁ ≤ 1, x₀ − x₂ ≤ 1 and x₂ ≤ limit over x ≥ 0, at x₂ = limit:
    # without its last row, which lies far in the units of the others, it is unbounded.
    program = Program([-1, -2, -1], G=[[1, 1, 0], [1, 0, -1], [0, 0, 1]], h=[1, 1, limit], lb=np.zeros(3))
    result = IDLE_ROW_ROADS[road](program)
    assert result["status"] == "optimal"
    x = result["x"]
    assert x.min() >= 0 and (program.G @ x - program.h <= 1e-9 * (np.abs(program.G) @ x + program.h)).all()
    assert x[2] == pytest.approx(limit, rel=1e-7)


CACHED_ROWS = [[2, 1, 0], [0, 1, 1], [1, 0, 1]]


@pytest.mark.parametrize(
    "base_h, h, status",
    [
        ([4, 3, 6], [4, 3, np.inf], "optimal"),
        ([4, 3, 6], [np.inf, 3, 6], "optimal"),
        ([4, 3, 6], [4, np.inf, 2], "optimal"),
        ([4, 3, 6], [4, 3, 1e250], "optimal"),
        ([4, 3, np.inf], [4, 3, 1e30], "optimal"),
        ([4, 3, np.inf], [4, 3, 6], "optimal"),
        ([4, 3, np.inf], [4, 3, 4], "numerical_failure"),
    ],
)
def test_a_cached_factorization_leaves_out_the_rows_that_bind_nothing(base_h, h, status):
    from scipy.optimize import linprog

    c = [1, -1, -2]
    base = Program(c, G=CACHED_ROWS, h=base_h, lb=np.zeros(3))
    program = replace(base, h=np.asarray(h, float))
    factorization = QpFactorization(base.qp())
    for warm_start in (None, program.solve()):
        result = factorization.solve(program.qp(), warm_start)
        assert result["status"] == status
        if status != "optimal":
            continue
        program.assert_solved_by(result)
        finite = np.asarray(h) < 1e20
        assert not result["z"][~finite].any()
        reference = linprog(c, np.asarray(CACHED_ROWS)[finite], np.asarray(h)[finite], bounds=(0, None))
        assert result["obj"] == pytest.approx(reference.fun, abs=1e-7)


def with_stored_zero(program, name, row, col):
    """The QP of the program with a stored 0 at (row, col) of A or G, where it has no entry."""
    P, A, G = triplets(np.tril(program.P)), triplets(program.A), triplets(program.G)
    matrices = {"a": A, "g": G}
    rows, cols, values = matrices[name]
    matrices[name] = (np.r_[rows, row], np.r_[cols, col], np.r_[values, 0.0])
    return QpProblem(len(program.c), program.c, *P, *matrices["a"], program.b, *matrices["g"],
                     program.h, program.lb, program.ub)


# A base that stores a 0, or holds a row without entries that fails, and a program of the same
# pattern that has a value there, or in which that row holds.
SAME_PATTERN = {
    "stored 0 in G": (
        lambda: with_stored_zero(with_empty_row(nearest_point(), False, 1.0), "g", 1, 1),
        replace(nearest_point(), G=[[1, 0, 0], [0, 1, 0]], h=[0.5, 1.0]),
    ),
    "stored 0 in A": (
        lambda: with_stored_zero(with_empty_row(nearest_point(), True, 0.0), "a", 1, 2),
        replace(nearest_point(), A=[[1, 1, 1], [0, 0, 1]], b=[3, 1]),
    ),
    "failing inequality without entries": (
        lambda: with_empty_row(nearest_point(), False, -1.0).qp(),
        with_empty_row(nearest_point(), False, 2.0),
    ),
    "failing equality without entries": (
        lambda: with_empty_row(nearest_point(), True, 1.0).qp(),
        with_empty_row(nearest_point(), True, 0.0),
    ),
}


@pytest.mark.parametrize("base, program", SAME_PATTERN.values(), ids=SAME_PATTERN)
def test_factorization_takes_its_structure_from_positions_not_values(base, program):
    result = QpFactorization(base()).solve(program.qp())
    program.assert_solved_by(result)
    np.testing.assert_allclose(result["x"], program.solve(tol=1e-11)["x"], atol=1e-7)


@pytest.mark.parametrize("units", OTHER_UNITS.values(), ids=OTHER_UNITS)
def test_sensitivity_in_other_units_reports_the_same_solution(units):
    program = random_qp(2)
    objective, rows, _ = units
    equalities, inequalities = random_units(5, program, *rows) if rows else (1, 1)
    sensitivity = QpSensitivity(rescaled(program, objective, equalities, inequalities).qp())
    given = program.solve()
    assert sensitivity.obj == pytest.approx(objective * given["obj"], rel=1e-7)
    np.testing.assert_allclose(sensitivity.x, given["x"], atol=1e-6)


def small_lp(seed):
    """Two equalities, eight inequalities and the bounds 0 ≤ x ≤ 10 around an interior point."""
    random = np.random.default_rng(seed)
    G, A, inside = random.normal(size=(8, 5)), random.normal(size=(2, 5)), random.uniform(0.5, 2, 5)
    h = G @ inside + random.uniform(0.1, 1, 8)
    return Program(random.normal(size=5), None, A, A @ inside, G, h, np.zeros(5), np.full(5, 10.0))


def degenerate_lp(seed, n=30, m=16):
    """x ≥ 0 and Gx ≤ h, built around a solution at which many rows and bounds are active with
    zero multipliers."""
    random = np.random.default_rng(seed)
    G = random.uniform(-1, 1, (m, n)) * (random.random((m, n)) < 0.3)
    G[np.arange(m), random.permutation(n)[:m]] = random.uniform(0.5, 1, m)
    x = random.uniform(0, 1, n) * (random.random(n) < 0.6)
    z = random.uniform(0, 1, m) * (random.random(m) < 0.5)
    h = G @ x + random.uniform(0, 1, m) * (z == 0)
    c = -(G.T @ z) + random.uniform(0, 1, n) * (x == 0)
    return Program(c, None, (), (), G, h, np.zeros(n), np.full(n, np.inf))


def powers_of_two(seed, rows, most):
    return 2.0 ** np.random.default_rng(seed).integers(-most, most + 1, rows)


# A feasible program in other units, exactly, and the factor of its objective. Each ended "optimal"
# far from the optimum, or "primal_infeasible", when the stopping tests were absolute.
OTHER_UNITS = {
    "objective 2^-27": (small_lp(1), rescaled(small_lp(1), 2.0**-27, 1, 1), 2.0**-27),
    "objective 2^-27, QP": (random_qp(2), rescaled(random_qp(2), 2.0**-27, 1, 1), 2.0**-27),
    "rows 2^±130": (degenerate_lp(96), rescaled(degenerate_lp(96), 1, 1, powers_of_two(96, 16, 130)), 1.0),
}
VERDICT_ROADS = {
    **ROADS,
    "batch": lambda problem: solve_qp_batch([problem])[0],
    "cones": lambda problem: solve_socp(problem, [("nonneg", problem.m_ineq)]),
}


@pytest.mark.parametrize("solve", VERDICT_ROADS.values(), ids=VERDICT_ROADS)
@pytest.mark.parametrize("given, program, objective", OTHER_UNITS.values(), ids=OTHER_UNITS)
def test_optimal_holds_in_the_callers_units(solve, given, program, objective):
    result = solve(program.qp())
    assert result["status"] not in ("primal_infeasible", "dual_infeasible")
    if result["status"] == "optimal":
        assert max(program.relative_errors(result)) < 1e-8
        reference = given.solve(tol=1e-11)["obj"]
        assert result["obj"] / objective == pytest.approx(reference, rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("given, program, objective", OTHER_UNITS.values(), ids=OTHER_UNITS)
def test_the_solution_behind_sensitivity_is_optimal_in_the_callers_units(given, program, objective):
    reference = given.solve(tol=1e-11)["obj"]
    try:
        sensitivity = QpSensitivity(program.qp())
    except ValueError as error:
        assert "did not solve to optimality" in str(error)
        return
    assert sensitivity.obj / objective == pytest.approx(reference, rel=1e-6, abs=1e-6)


def degenerate_vertex(total=1.0):
    """min −x₀ − 2x₁ with x₀ + x₁ = total, x₁ ≤ 1, x₀ + 2x₁ ≤ 2 and x ≥ 0: at total = 1 the
    solution (0, 1) has four active rows on two unknowns. A larger total moves it along
    x₀ + 2x₁ = 2, a smaller one along x₀ = 0."""
    return Program([-1, -2], None, [[1, 1]], [total], [[0, 1], [1, 2]], [1, 2], [0, 0], [np.inf] * 2)


@pytest.mark.parametrize("delta, step", [(0.1, [0.2, -0.1]), (-0.1, [0, -0.1]), (1e-3, [2e-3, -1e-3])])
def test_a_step_from_a_degenerate_vertex_follows_the_solution(delta, step):
    sensitivity = QpSensitivity(degenerate_vertex().qp())
    np.testing.assert_allclose(sensitivity.parametric_step([0], [delta]), step, atol=1e-7)
    moved = degenerate_vertex(1 + delta).solve(tol=1e-11)["x"]
    np.testing.assert_allclose(sensitivity.x + sensitivity.parametric_step([0], [delta]), moved, atol=1e-7)


def weak_bound(change=0.0):
    """min |x − (0.5, 0.5, −1, 0)|²/2 with x₀ + x₁ + x₂ + x₃ = 1, x₀ − x₁ = change, x₀ ≤ 0.5 and
    x ≥ 0: at change 0 five rows are active on four unknowns, x₀ ≤ 0.5 and x₃ ≥ 0 with multipliers
    of 0, which a solve leaves near √tol along with their slacks. A negative change leaves x₀ ≤ 0.5
    and keeps x₃ at 0."""
    P, A, G = np.eye(4), [[1, 1, 1, 1], [1, -1, 0, 0]], [[1, 0, 0, 0]]
    return Program([-0.5, -0.5, 1, 0], P, A, [1, change], G, [0.5], np.zeros(4), [np.inf] * 4)


def weak_row(change=0.0):
    """min |x − (1, 3, 0.5, 0.5, 0.3, −0.2)|²/2 with x₀ + x₁ = 1 + change, x₁ ≤ 1, x₀ + 2x₁ ≤ 2,
    x₂ + x₃ ≤ 1 and x₀ ≥ 0: at change 0, (0, 1) is a degenerate vertex of the first two unknowns,
    and x₂ + x₃ ≤ 1 is active with a multiplier of 0. The solution moves along x₀ + 2x₁ = 2 for a
    positive change and along x₀ = 0 for a negative one."""
    G = [[0, 1, 0, 0, 0, 0], [1, 2, 0, 0, 0, 0], [0, 0, 1, 1, 0, 0]]
    lb = [0] + [-np.inf] * 5
    return Program(-np.array([1, 3, 0.5, 0.5, 0.3, -0.2]), np.eye(6), [[1, 1, 0, 0, 0, 0]],
                   [1 + change], G, [1, 2, 1], lb, [np.inf] * 6)


DEGENERATE = {"weak bound": (weak_bound, 1), "weak row": (weak_row, 0)}
STEP_UNITS = {
    "as given": (1, 1, 1),
    "objective 1e-4, rows 2^k": (1e-4, [2.0**-30, 2.0**7], [2.0**12, 2.0**-3, 2.0**40]),
    "objective 1e3, rows 10^u": (1e3, [10**-7.3, 10**4.1], [10**5.6, 10**-2.2, 10**0.7]),
}


@pytest.mark.parametrize("objective, equalities, inequalities", STEP_UNITS.values(), ids=STEP_UNITS)
@pytest.mark.parametrize("fixture, pin", DEGENERATE.values(), ids=DEGENERATE)
def test_a_step_from_a_degenerate_vertex_is_the_change_of_the_solution(fixture, pin, objective,
                                                                       equalities, inequalities):
    """Against the exact solution of each perturbed program, for changes from 1e-1 to 1e-8 of
    either sign: the step is the change of the solution, so it keeps x feasible and shrinks with
    the change, in any units of the rows and of the objective."""
    program = fixture()
    units = np.resize(equalities, program.b.shape)
    inequalities = np.resize(inequalities, program.h.shape)
    sensitivity = QpSensitivity(rescaled(program, objective, units, inequalities).qp())
    solution = exact_solution(program)
    for delta in np.outer([1, -1], 10.0 ** -np.arange(1, 9)).ravel():
        step = sensitivity.parametric_step([pin], [delta * units[pin]])
        change = exact_solution(fixture(delta)) - solution
        assert np.abs(step - change).max() <= 1e-6 * abs(delta), delta


def pinned_vertex(total=1.0):
    """min Σx with x₀ + x₁ + x₂ + x₃ = total, x₀ = x₁, x₂ = x₃, x₀ + x₁ ≥ 1, x₀ ≤ 0.5 and x ≥ 0:
    at total = 1 the only feasible point is (0.5, 0.5, 0, 0), where three equalities and four rows
    are active on four unknowns. A larger total moves x₂ and x₃ off their bounds; with a smaller
    one the program is infeasible."""
    A = [[1, 1, 1, 1], [1, -1, 0, 0], [0, 0, 1, -1]]
    G = [[-1, -1, 0, 0], [1, 0, 0, 0]]
    return Program(np.ones(4), None, A, [total, 0, 0], G, [-1, 0.5], np.zeros(4), [np.inf] * 4)


# A program, the units d of x = d·x' in which it is given, the order of its active set's KKT
# matrix and the step, in the units of x, for each change of b₀; None where no step exists.
STEPS_IN_UNITS_OF_X = {
    "vertex, x times (1e4, 1e-3)": (
        degenerate_vertex(), [1e4, 1e-3], 6, {0.1: [0.2, -0.1], -0.1: [0, -0.1]}
    ),
    "pinned, x times 2^(9, 0, -20, -20)": (
        pinned_vertex(), 2.0 ** np.array([9, 0, -20, -20]), 11, {1e-3: [0, 0, 5e-4, 5e-4], -1e-3: None}
    ),
}


@pytest.mark.parametrize("program, units, kkt_dim, steps", STEPS_IN_UNITS_OF_X.values(), ids=STEPS_IN_UNITS_OF_X)
def test_a_step_from_a_degenerate_vertex_in_any_units_of_x(program, units, kkt_dim, steps):
    """Every active row counts, in whatever units each variable is, and a change that no point
    meets raises ValueError."""
    units = np.asarray(units, float)
    sensitivity = QpSensitivity(in_units_of_variables(program, units).qp())
    assert sensitivity.kkt_dim == kkt_dim
    for delta, step in steps.items():
        if step is None:
            with pytest.raises(ValueError, match="no step"):
                sensitivity.parametric_step([0], [delta])
        else:
            np.testing.assert_allclose(sensitivity.parametric_step([0], [delta]) * units, step, atol=1e-9)


def pinned_pair(total=2.0):
    """min 0.531034·x₀ − 2.531034·x₁ with x₀ − x₁ = total, x₀ ≥ 2, 2x₀ ≤ 4, 2x₀ + 2x₁ ≤ 4 and
    three rows that bind nothing: at total = 2 the solution (2, 0) has x₀ held from both sides,
    and the answer sits on 2x₀ ≤ 4 with a multiplier of 0. A larger total moves x₁ alone; with a
    smaller one no point is feasible."""
    G = [[-1, 0], [2, 0], [2, 2], [1, 1], [1, -1], [-1, 1]]
    return Program([0.531034, -2.531034], None, [[1, -1]], [total], G, [-2, 4, 4, 5, 5, 1])


PINNED_UNITS = {
    "as given": [1, 1],
    "x1 times 1e5": [1, 1e5],
    "x times (1e-3, 10^2.2)": [1e-3, 10**2.2],
    "x times 2^(-20, 30)": [2.0**-20, 2.0**30],
}


@pytest.mark.parametrize("units", PINNED_UNITS.values(), ids=PINNED_UNITS)
def test_a_step_keeps_a_variable_held_from_both_sides(units):
    """A row that x sits on bounds the step though its multiplier is 0: the step is the change of
    the solution, x₁ alone, and x + step meets every row, in any units of each variable."""
    program = pinned_pair()
    units = np.asarray(units, float)
    sensitivity = QpSensitivity(in_units_of_variables(program, units).qp())
    for delta in (0.1, 1e-5):
        step = sensitivity.parametric_step([0], [delta]) * units
        np.testing.assert_allclose(step, [0, -delta], rtol=0, atol=1e-9 * delta)
        moved = sensitivity.x * units + step
        assert (program.G @ moved - program.h).max() <= 1e-9
    with pytest.raises(ValueError, match="no step"):
        sensitivity.parametric_step([0], [-0.1])


def degenerate_qp(seed):
    """Strictly convex, with equalities, rows active with multipliers, rows and bounds active with
    multipliers of 0, and rows that are not active, all at a known solution of moderate size."""
    random = np.random.default_rng(seed)
    n = int(random.integers(4, 8))
    root = random.normal(size=(n, n))
    P = root @ root.T / n + 0.1 * np.eye(n)
    x = random.uniform(0.5, 2, n)
    x[0] = 0
    A = random.normal(size=(2, n))
    held, weak, loose = (random.normal(size=(k, n)) for k in (1, 2, 2))
    G = np.vstack([held, weak, loose])
    h = np.r_[(held @ x), (weak @ x), loose @ x + random.uniform(0.5, 1, 2)]
    c = -(P @ x + A.T @ random.normal(size=2) + held.T @ random.uniform(0.5, 2, 1))
    lb = np.r_[0, np.full(n - 1, -np.inf)]
    return Program(c, P, A, A @ x, G, h, lb, np.full(n, np.inf))


@pytest.mark.parametrize("seed", range(9))
def test_a_step_keeps_x_feasible_with_the_variables_in_other_units(seed):
    """x + step meets every row and bound to a small share of the change, with the variables in
    units 10^U(-3, 3), at changes down to those where the solve's own accuracy shows."""
    program = degenerate_qp(seed)
    units = 10 ** np.random.default_rng(seed).uniform(-3, 3, len(program.c))
    variant = in_units_of_variables(program, units)
    sensitivity = QpSensitivity(variant.qp())
    x = sensitivity.x * units
    for pin, delta in itertools.product(range(len(program.b)), (1e-2, -1e-2, 1e-4, -1e-4)):
        try:
            step = sensitivity.parametric_step([pin], [delta]) * units
        except ValueError:
            continue
        moved = x + step
        change = delta * np.eye(len(program.b))[pin]
        np.testing.assert_allclose(program.A @ step, change, atol=1e-9)
        assert (program.G @ moved - program.h).max() <= 1e-3 * abs(delta)
        assert moved[0] >= -1e-3 * abs(delta)


def meeting_rows(seed, change=0.0):
    """min |x|²/2 + c·x with three equalities on four unknowns, whose solution is at a point of the
    line they leave where two rows meet, each at a multiplier of 0: one row crosses the line
    steeply, the other at a shallow angle, so that a solve leaves the second a slack 50 times
    smaller than the first. A change of b₀ moves the solution onto one of them or holds both."""
    random = np.random.default_rng(seed)
    A = random.normal(size=(3, 4))
    line = np.linalg.svd(A)[2][-1]
    x = random.uniform(0.5, 2, 4)
    across = random.normal(size=(2, 4))
    across -= np.outer(across @ line, line)
    G = np.array([line + across[0], 0.02 * line + across[1]])
    G *= np.sign(G @ line)[:, None]
    c = -x + A.T @ random.normal(size=3)
    return Program(c, np.eye(4), A, A @ x + change * np.eye(3)[0], G, G @ x)


@pytest.mark.parametrize("seed", [0, 5, 7, 9])
def test_a_step_between_two_rows_of_zero_multiplier_is_the_change_of_the_solution(seed):
    """Neither row may count as holding x: its multiplier is what the solve leaves of 0."""
    sensitivity = QpSensitivity(meeting_rows(seed).qp())
    solution = exact_solution(meeting_rows(seed))
    for delta in np.outer([1, -1], [1e-2, 1e-4, 1e-6]).ravel():
        change = exact_solution(meeting_rows(seed, delta)) - solution
        step = sensitivity.parametric_step([0], [delta])
        assert np.abs(step - change).max() <= 1e-6 * abs(delta), delta


def crowded_vertex(seed, change=0.0):
    """An LP with x ≥ 0, one or two equalities and as many rows as unknowns or more, every row
    active at its solution, some of them and some bounds with multipliers of 0."""
    random = np.random.default_rng(seed)
    n, m_eq = int(random.integers(4, 9)), int(random.integers(1, 3))
    x = random.uniform(0.5, 2, n)
    zero = random.random(n) < 0.4
    x[zero] = 0
    A = random.normal(size=(m_eq, n))
    G = random.normal(size=(int(random.integers(n - m_eq, n + 2)), n))
    z = random.uniform(0.5, 2, len(G)) * (random.random(len(G)) < 0.5)
    c = -(G.T @ z + A.T @ random.normal(size=m_eq)) + random.uniform(0, 1, n) * zero
    b = A @ x + change * np.eye(m_eq)[0]
    return Program(c, None, A, b, G, G @ x, np.zeros(n), np.full(n, np.inf)), x


@pytest.mark.parametrize("seed", [19, 85, 113])
def test_a_step_from_a_crowded_vertex_crosses_no_row_and_is_optimal(seed):
    """Every row is active, so G·step ≤ 0 and the step's bounds hold; of such steps with
    A·step = Δb it has the least cost, that of the change of the solution, which need not be
    unique."""
    from scipy.optimize import linprog

    program, x = crowded_vertex(seed)
    sensitivity = QpSensitivity(program.qp())
    for delta in (1e-3, -1e-3):
        step = sensitivity.parametric_step([0], [delta])
        moved, _ = crowded_vertex(seed, delta)
        change = linprog(moved.c, moved.G, moved.h, moved.A, moved.b, bounds=(0, None)).x - x
        assert (program.G @ step).max() <= 1e-9 * abs(delta)
        assert step[x == 0].min(initial=0) >= -1e-9 * abs(delta)
        np.testing.assert_allclose(program.A @ step, delta * np.eye(len(program.b))[0], atol=1e-12)
        assert program.c @ step == pytest.approx(program.c @ change, rel=1e-7, abs=1e-9 * abs(delta))


def bound_vertex(seed, change=0.0):
    """Strictly convex, with upper and lower bounds active with and without multipliers, two rows
    active and one not, and on seven unknowns a variable whose bounds are equal; and units
    10^U(-3, 3) for its variables."""
    random = np.random.default_rng(seed)
    n, m_eq = int(random.integers(4, 8)), int(random.integers(1, 3))
    root = random.normal(size=(n, n))
    P = root @ root.T / n + 0.1 * np.eye(n)
    x = random.uniform(0.5, 2, n)
    A = random.normal(size=(m_eq, n))
    G = random.normal(size=(3, n))
    lb, ub = np.full(n, -np.inf), np.full(n, np.inf)
    ub[0], lb[1], ub[2] = x[0], x[1], x[2]
    if n > 5:
        lb[3] = ub[3] = x[3]
    z_lb, z_ub = np.zeros(n), np.zeros(n)
    z_ub[0] = random.uniform(0.5, 2) * (random.random() < 0.5)
    z_lb[1] = random.uniform(0.5, 2) * (random.random() < 0.5)
    z = np.r_[random.uniform(0.5, 2) * (random.random() < 0.5), 0, 0]
    c = -(P @ x + A.T @ random.normal(size=m_eq) + G.T @ z - z_lb + z_ub)
    b = A @ x + change * np.eye(m_eq)[0]
    program = Program(c, P, A, b, G, G @ x + np.r_[0, 0, 0.5], lb, ub)
    return program, 10 ** random.uniform(-3, 3, n)


@pytest.mark.parametrize("seed", [13, 21, 116])
def test_a_step_at_active_bounds_is_the_change_of_the_solution_in_other_units(seed):
    """A multiplier that a tighter solve leaves as it is holds its constraint, one that falls with
    its slack is what the solve leaves of 0."""
    program, units = bound_vertex(seed)
    sensitivity = QpSensitivity(in_units_of_variables(program, units).qp())
    solution = exact_solution(program)
    for delta in np.outer([1, -1], [1e-4, 1e-6]).ravel():
        try:
            change = exact_solution(bound_vertex(seed, delta)[0]) - solution
        except ValueError:
            with pytest.raises(ValueError, match="no step"):
                sensitivity.parametric_step([0], [delta])
            continue
        step = sensitivity.parametric_step([0], [delta]) * units
        assert np.abs(step - change).max() <= 1e-6 * abs(delta), delta


def equality_only(seed):
    """Rank-deficient P, positive definite on the null space of A."""
    random = np.random.default_rng(seed)
    root = random.normal(size=(3, 6))
    A, b = random.normal(size=(3, 6)), random.normal(size=3)
    return Program(random.normal(size=6), root.T @ root, A, b)


SENSITIVITY_PROGRAMS = {
    **{f"random {seed} times {objective:g}": rescaled(random_qp(seed), objective, 1, 1)
       for seed in range(3) for objective in (1, 1e3)},
    **{f"equality only {seed}": equality_only(seed) for seed in (1, 3, 5)},
}


@pytest.mark.parametrize("program", SENSITIVITY_PROGRAMS.values(), ids=SENSITIVITY_PROGRAMS)
def test_sensitivity_reports_the_solution_of_solve_qp(program):
    sensitivity = QpSensitivity(program.qp())
    solution = program.solve()
    np.testing.assert_array_equal(sensitivity.x, solution["x"])
    assert sensitivity.obj == solution["obj"]


@pytest.mark.parametrize("seed", (1, 3, 5))
def test_the_step_of_an_equality_only_program_solves_its_kkt_system(seed):
    program = equality_only(seed)
    n, m = len(program.c), len(program.b)
    kkt = np.block([[program.P, program.A.T], [program.A, np.zeros((m, m))]])
    exact = np.linalg.solve(kkt, np.r_[np.zeros(n), 1.0, -2.0, 0.0])[:n]
    step = QpSensitivity(program.qp()).parametric_step([0, 1], [1.0, -2.0])
    np.testing.assert_allclose(step, exact, rtol=1e-10, atol=1e-10 * np.abs(exact).max())


@pytest.mark.parametrize("unit", [1e-200, 1e-162, 1e-100, 1, 1e100, 1e154, 1e200])
def test_an_equality_row_of_any_finite_size_gives_the_same_sensitivity(unit):
    sensitivity = QpSensitivity(rescaled(nearest_point(), 1, unit, 1).qp())
    np.testing.assert_allclose(sensitivity.x, [0.5, 1.25, 1.25], atol=1e-7)
    assert sensitivity.reduced_hessian()["n_dof"] == 1
    step = sensitivity.parametric_step([0], [0.2 * unit])
    np.testing.assert_allclose(step, [0, 0.1, 0.1], atol=1e-12)


def test_reduced_hessian_is_p_on_the_null_space_of_the_active_set():
    program = random_qp()
    solution = program.solve(tol=1e-11)
    at_bound = solution["z_lb"] + solution["z_ub"] > 1e-7
    active = np.vstack([program.A, program.G[solution["z"] > 1e-7], np.eye(N)[at_bound]])
    Z = np.linalg.svd(active)[2][len(active) :].T
    reduced = QpSensitivity(program.qp(), tol=1e-11).reduced_hessian()
    assert reduced["n_dof"] == Z.shape[1] > 1
    np.testing.assert_allclose(reduced["eigenvalues"], np.linalg.eigvalsh(Z.T @ program.P @ Z))
    matrix, vectors = (reduced[key].reshape(Z.shape[1], -1).T for key in ("matrix", "eigenvectors"))
    np.testing.assert_allclose(matrix @ vectors, vectors * reduced["eigenvalues"], atol=1e-10)


def test_the_rank_of_the_active_set_does_not_depend_on_units():
    program = random_qp()
    reference = QpSensitivity(program.qp()).reduced_hessian()
    inequalities = 10.0 ** np.array([-6, 6, -6, 6, -6])
    reduced = QpSensitivity(rescaled(program, 1, [1e6, 1e-6], inequalities).qp()).reduced_hessian()
    assert reduced["n_dof"] == reference["n_dof"]
    np.testing.assert_allclose(reduced["eigenvalues"], reference["eigenvalues"], rtol=1e-9)


def test_factorizations_belong_to_their_thread():
    problem = random_qp().qp()
    factorization, sensitivity = QpFactorization(problem), QpSensitivity(problem)
    with ThreadPoolExecutor(1) as other:
        assert other.submit(solve_qp, problem).result()["status"] == "optimal"
        for call in (lambda: factorization.solve(problem), lambda: sensitivity.x):
            with pytest.raises(RuntimeError, match="is unsendable, but sent to another thread"):
                other.submit(call).result()


def with_entry(name, row, col, **others):
    entry = {f"{name}_rows": [row], f"{name}_cols": [col], f"{name}_vals": [1.0]}
    return QpProblem(2, [0, 0], **entry, **others)


def step(pins, deltas):
    return QpSensitivity(random_qp().qp()).parametric_step(pins, deltas)


ONE = Program([1], [[1]]).qp()
BAD_CALLS = [
    (lambda: QpProblem(3, [0, 0]), ValueError, "c has length 2, expected n = 3"),
    (lambda: QpProblem(2, [0, 0], ub=[1]), ValueError, "ub has length 1, expected 0 or n = 2"),
    (lambda: QpProblem(2, [0, 0], lb=[0, np.nan]), ValueError, "lb: NaN at entry 1"),
    (lambda: QpProblem(1, [0], p_rows=[0, 0]), ValueError, r"P: .* equal length \(2, 0, 0\)"),
    (lambda: with_entry("g", 0, -1), ValueError, "G: negative index at entry 0"),
    (lambda: with_entry("p", 0, 1), ValueError, r"P: entry \(0,1\) is in the strict upper"),
    (lambda: with_entry("p", 2, 1), ValueError, r"P: entry \(2,1\) is out of range"),
    (lambda: with_entry("a", 0, 0), ValueError, r"A: entry \(0,0\) is out of range"),
    (lambda: with_entry("g", 0, 2, h=[1]), ValueError, r"G: entry \(0,2\) is out of range"),
    (lambda: with_entry("a", 0.0, 0), TypeError, "argument 'a_rows'"),
    (lambda: QpProblem(1, [0], b=None), TypeError, "argument 'b'"),
    (lambda: QpProblem(-1, []), ValueError, "argument 'n'"),
    (lambda: solve_qp(ONE, max_iter=-1), ValueError, "argument 'max_iter'"),
    (lambda: solve_qp(ONE, collect_iterates=None), TypeError, "argument 'collect_iterates'"),
    (lambda: solve_qp(ONE, warm_start=[]), TypeError, "argument 'warm_start'"),
    (lambda: solve_qp(ONE, warm_start={"x": None}), TypeError, None),
    (lambda: solve_qp(ONE, warm_start={"x": "ab"}), TypeError,
     r"^warm_start\['x'\]: Can't extract `str` to `Vec`$"),
    (lambda: solve_qp(ONE, warm_start={"z_ub": [10**400]}), OverflowError,
     r"^warm_start\['z_ub'\]: int too large to convert to float$"),
    (lambda: QpFactorization(ONE).solve(ONE, warm_start={"z": 5}), TypeError,
     r"^warm_start\['z'\]: 'int' object cannot be converted to 'Sequence'$"),
    (lambda: solve_qp_batch([ONE] * 2, warm_starts=[{}, {"y": ["a"]}]), TypeError,
     r"^warm_starts\[1\]\['y'\]: must be real number, not str$"),
    (lambda: solve_qp_batch([ONE, None]), TypeError, "argument 'probs'"),
    (lambda: solve_qp_batch([ONE], warm_starts=[]), ValueError, "has length 0, expected 1"),
    (lambda: solve_qp_multi_rhs(ONE, [[1], []]), ValueError, r"cs\[1\] has length 0, expected n = 1"),
    (lambda: QpFactorization(Program([1], [[np.nan]]).qp()), ValueError, "factorization failed"),
    (lambda: QpSensitivity(random_qp().qp(), max_iter=1), ValueError, "status iteration_limit"),
    (lambda: QpSensitivity(ONE, active_tol=None), TypeError, "argument 'active_tol'"),
    (lambda: step([0], [1, 2]), ValueError, "has length 1 but deltas has length 2"),
    (lambda: step([2], [1]), ValueError, r"index 2 out of range \(the QP has 2 equality"),
    (lambda: step([0], [np.nan]), ValueError, "back-solve failed"),
]


@pytest.mark.parametrize("call, error, message", BAD_CALLS)
def test_bad_input(call, error, message):
    with pytest.raises(error, match=message):
        call()


class Unreadable:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class OwnTypeError(TypeError):
    pass


@pytest.mark.parametrize(
    ("error", "message"),
    [
        (ValueError("bad"), "warm_start['x']: bad"),
        (OverflowError("bad"), "warm_start['x']: bad"),
        (UnicodeError("bad"), "bad"),
        (OwnTypeError("bad"), "bad"),
        (ZeroDivisionError("bad"), "bad"),
    ],
)
def test_a_warm_start_value_that_fails_to_convert_raises_its_own_error(error, message):
    with pytest.raises(type(error)) as raised:
        solve_qp(ONE, warm_start={"x": [Unreadable(error)]})
    assert type(raised.value) is type(error) and str(raised.value) == message


TOLERANCES = [
    (lambda tol: solve_qp(ONE, tol=tol), "tol"),
    (lambda tol: solve_socp(ONE, [], tol=tol), "tol"),
    (lambda tol: solve_qp_batch([ONE], tol=tol), "tol"),
    (lambda tol: solve_qp_multi_rhs(ONE, [[1]], tol=tol), "tol"),
    (lambda tol: QpFactorization(ONE, tol=tol), "tol"),
    (lambda tol: QpSensitivity(ONE, tol=tol), "tol"),
    (lambda tol: QpSensitivity(ONE, active_tol=tol), "active_tol"),
    (lambda tol: QpSensitivity(ONE).reduced_hessian(tol), "rank_tol"),
]


@pytest.mark.parametrize("tol", [np.inf, 0.0, -1.0, np.nan])
@pytest.mark.parametrize("call, name", TOLERANCES)
def test_a_tolerance_must_be_positive_and_finite(call, name, tol):
    with pytest.raises(ValueError, match=f"^{name} must be a positive finite number$"):
        call(tol)


def in_units_of_variables(program, units):
    """The same program with x = units·x', which leaves its optimum where it is; an absent bound
    stays absent."""
    units = np.asarray(units, float)
    bounds = {
        name: np.where(np.abs(bound) >= 1e20, bound, bound / units)
        for name in ("lb", "ub")
        if len(bound := getattr(program, name))
    }
    P = units[:, None] * program.P * units
    return replace(program, P=P, c=units * program.c, A=program.A * units, G=program.G * units, **bounds)


def in_given_units(result, units):
    """A result for x' as a result for x."""
    x, z_lb, z_ub = result["x"] * units, result["z_lb"] / units, result["z_ub"] / units
    return {**result, "x": x, "z_lb": z_lb, "z_ub": z_ub}


def optimum_by_other_means(program):
    """The optimum by other means: a linear program's by SciPy, a strictly convex QP's by a dense
    solve of the KKT system of the active set that a tight solve finds, whose multipliers must then
    have their signs and whose point must be feasible."""
    n = len(program.c)
    lb = program.lb if len(program.lb) else np.full(n, -np.inf)
    ub = program.ub if len(program.ub) else np.full(n, np.inf)
    if not program.P.any():
        from scipy.optimize import linprog

        solution = linprog(program.c, program.G, program.h, program.A if len(program.b) else None,
                           program.b if len(program.b) else None, bounds=list(zip(lb, ub)))
        assert solution.status == 0
        return solution.fun
    x = program.solve(tol=1e-11)["x"]
    rows = program.G[program.h - program.G @ x < 1e-7]
    lower, upper = np.flatnonzero(x - lb < 1e-7), np.flatnonzero(ub - x < 1e-7)
    active = np.vstack([program.A, rows, -np.eye(n)[lower], np.eye(n)[upper]])
    rhs = np.r_[program.b, program.h[program.h - program.G @ x < 1e-7], -lb[lower], ub[upper]]
    m = len(active)
    kkt = np.block([[program.P, active.T], [active, np.zeros((m, m))]])
    solution = np.linalg.solve(kkt, np.r_[-program.c, rhs])
    x, multipliers = solution[:n], solution[n:]
    assert (multipliers[len(program.b) :] >= -1e-9).all()
    assert (program.G @ x <= program.h + 1e-9).all() and (lb - 1e-9 <= x).all() and (x <= ub + 1e-9).all()
    return x @ program.P @ x / 2 + program.c @ x


PROGRAMS_IN_OTHER_UNITS = {
    "lp": random_lp(1),
    "qp": random_qp(1),
    "degenerate lp": degenerate_lp(3),
    "infeasible lp": random_lp(2, infeasible=True),
    "unbounded lp": UNITS_PROGRAMS["unbounded lp"],
}


def units_of_variables(program, exponents, exact, seed=3):
    exponent = np.random.default_rng(seed).uniform(-exponents, exponents, len(program.c))
    return 2.0 ** np.round(exponent) if exact else 10.0**exponent


# (largest exponent of the variables' units, exact, the rows' and objective's units or none)
UNITS_OF_VARIABLES = {
    "variables times 2^k": (20, True, None),
    "variables times 10^u": (3, False, None),
    "variables, rows and objective in other units": (3, False, (1e-5, (8, False))),
}


ROADS_AND_UNITS = [
    (program, units, solve)
    for program in PROGRAMS_IN_OTHER_UNITS
    for units in UNITS_OF_VARIABLES
    for solve in ALL_ROADS.values()
]


@pytest.mark.parametrize(
    "program, units, solve",
    ROADS_AND_UNITS,
    ids=[f"{p}-{u}-{r}" for p in PROGRAMS_IN_OTHER_UNITS for u in UNITS_OF_VARIABLES for r in ALL_ROADS],
)
def test_a_program_with_its_variables_in_other_units_gets_the_same_answer(program, units, solve):
    """The optimum, taken back to the given units, satisfies the optimality conditions there and
    equals the one found by other means, in about the iterations of the solve as given; a few more
    on the smallest programs."""
    program, units = PROGRAMS_IN_OTHER_UNITS[program], UNITS_OF_VARIABLES[units]
    exponents, exact, others = units
    d = units_of_variables(program, exponents, exact)
    variant, objective = in_units_of_variables(program, d), 1.0
    if others:
        objective, rows = others
        variant = rescaled(variant, objective, *random_units(7, program, *rows))
    given = solve(program)
    result = solve(variant)
    assert result["status"] == given["status"]
    assert result["iters"] <= max(2 * given["iters"], given["iters"] + 5)
    if given["status"] != "optimal":
        assert given["status"] in ("primal_infeasible", "dual_infeasible")
        return
    if not others:
        program.assert_solved_by(in_given_units(result, d))
    assert result["obj"] / objective == pytest.approx(optimum_by_other_means(program), rel=1e-6, abs=1e-9)


@pytest.mark.parametrize("seed", [28, 1226, 1388])
def test_a_linear_program_written_with_cones_is_solved_as_a_qp(seed):
    """With its rows in units 10^U(-8, 8), its objective times 1e-5 and its variables in units
    10^U(-3, 3), where a method in the caller's units of the variables runs out of iterations."""
    program = PROGRAMS_IN_OTHER_UNITS["lp"]
    d = units_of_variables(program, 3, False, seed=seed)
    variant = rescaled(in_units_of_variables(program, d), 1e-5, *random_units(seed, program, 8, False))
    result = solve_socp(variant.qp(), [("nonneg", len(variant.h))])
    assert result["status"] == "optimal"
    assert result["obj"] / 1e-5 == pytest.approx(optimum_by_other_means(program), rel=1e-6, abs=1e-9)
    np.testing.assert_array_equal(result["x"], solve_qp(variant.qp())["x"])


@pytest.mark.parametrize("units", UNITS_OF_VARIABLES.values(), ids=UNITS_OF_VARIABLES)
@pytest.mark.parametrize("program", ["lp", "qp", "degenerate lp"])
def test_a_warm_start_is_taken_to_the_units_of_the_solve(program, units):
    """A warm start at the solution, in the caller's units of the variables, saves the same
    iterations in any units."""
    program = PROGRAMS_IN_OTHER_UNITS[program]
    exponents, exact, _ = units
    d = units_of_variables(program, exponents, exact)
    variant = in_units_of_variables(program, d)
    given = program.solve()
    start = {**given, "x": given["x"] / d, "z_lb": given["z_lb"] * d, "z_ub": given["z_ub"] * d}
    warm_given = solve_qp(program.qp(), warm_start=given)
    for result in (
        solve_qp(variant.qp(), warm_start=start),
        QpFactorization(variant.qp()).solve(variant.qp(), start),
        solve_qp_batch([variant.qp()], warm_starts=[start])[0],
    ):
        assert result["status"] == "optimal"
        assert result["iters"] <= warm_given["iters"] + 2
        program.assert_solved_by(in_given_units(result, d))


@pytest.mark.parametrize("units", UNITS_OF_VARIABLES.values(), ids=UNITS_OF_VARIABLES)
def test_sensitivity_with_the_variables_in_other_units(units):
    """The solution behind the sensitivity is d times that of the program as given."""
    program = random_qp(2)
    exponents, exact, _ = units
    d = units_of_variables(program, exponents, exact)
    given = QpSensitivity(program.qp())
    sensitivity = QpSensitivity(in_units_of_variables(program, d).qp())
    assert sensitivity.obj == pytest.approx(optimum_by_other_means(program), rel=1e-6)
    np.testing.assert_allclose(sensitivity.x * d, given.x, atol=1e-6)


def in_variable_units(program, d):
    """The same program with x = d·x': the optimum stays where it is."""
    D = np.diag(d)
    bounds = {name: getattr(program, name) / d if len(getattr(program, name)) else () for name in ("lb", "ub")}
    return Program(d * program.c, D @ program.P @ D, program.A @ D, program.b, program.G @ D, program.h, **bounds)


def independent_optimum(program):
    """From a solver that shares nothing with this one: the simplex and interior points of SciPy
    for an LP, the KKT equations for a QP with equalities alone."""
    if not program.P.any():
        from scipy.optimize import linprog

        n = len(program.c)
        lb = program.lb if len(program.lb) else np.full(n, -np.inf)
        ub = program.ub if len(program.ub) else np.full(n, np.inf)
        bounds = [(lo if lo > -1e20 else None, hi if hi < 1e20 else None) for lo, hi in zip(lb, ub)]
        A, G = (M if len(M) else None for M in (program.A, program.G))
        b, h = (v if len(v) else None for v in (program.b, program.h))
        answer = linprog(program.c, G, h, A, b, bounds=bounds, method="highs")
        assert answer.status == 0
        return answer.fun
    n, m = len(program.c), len(program.b)
    kkt = np.block([[program.P, program.A.T], [program.A, np.zeros((m, m))]])
    x = np.linalg.solve(kkt, np.r_[-program.c, program.b])[:n]
    return x @ program.P @ x / 2 + program.c @ x


def equality_qp(seed):
    random = np.random.default_rng(seed)
    root, A = random.normal(size=(6, 6)), random.normal(size=(2, 6))
    return Program(random.normal(size=6), root.T @ root + 0.1 * np.eye(6), A, random.normal(size=2))


# Each was "optimal" far from its optimum with its variables in other units, held to the sizes of
# the largest coefficients rather than to its own terms.
UNIT_PROGRAMS = {
    "LP with bounds": small_lp(3),
    "degenerate LP": degenerate_lp(11),
    "equality QP": equality_qp(5),
}
VARIABLE_UNITS = {
    "as given": lambda n: np.ones(n),
    "2^±20": lambda n: 2.0 ** np.random.default_rng(n).integers(-20, 21, n),
    "10^±3": lambda n: 10 ** np.random.default_rng(n + 1).uniform(-3, 3, n),
}
UNIT_ROADS = {"cold": solve_qp, "warm": ROADS["warm"], "batch": lambda problem: solve_qp_batch([problem])[0]}


@pytest.mark.parametrize("solve", UNIT_ROADS.values(), ids=UNIT_ROADS)
@pytest.mark.parametrize("units", VARIABLE_UNITS.values(), ids=VARIABLE_UNITS)
@pytest.mark.parametrize("given", UNIT_PROGRAMS.values(), ids=UNIT_PROGRAMS)
def test_optimal_holds_in_any_units_of_the_variables(given, units, solve):
    program = in_variable_units(given, units(len(given.c)))
    result = solve(program.qp())
    assert result["status"] not in ("primal_infeasible", "dual_infeasible")
    if units is VARIABLE_UNITS["as given"]:
        assert result["status"] == "optimal"
    if result["status"] == "optimal":
        optimum = independent_optimum(given)
        assert result["obj"] == pytest.approx(optimum, rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("exponent", [0, 990, 997, 1000, 1020])
def test_a_certificate_holds_in_rows_of_any_units(exponent):
    # x₀ + x₁ = 1 and f·(x₀ + x₁) ≤ −f: infeasible for every f > 0. The certificate is brought to
    # unit size before it is taken to the caller's units, where a row of size f makes it 1/f.
    f = 2.0**-exponent
    program = Program(np.ones(2), np.eye(2), np.ones((1, 2)), [1.0], np.full((1, 2), f), [-f])
    result = solve_qp(program.qp())
    assert result["status"] == "primal_infeasible"
    y, z = result["y"], result["z"]
    assert np.all(np.isfinite(y)) and np.all(np.isfinite(z)) and z[0] > 0
    # Aᵀy + Gᵀz = 0 and bᵀy + hᵀz < 0, each in the units of its own row.
    assert y[0] == pytest.approx(-f * z[0], rel=1e-6) and y[0] + (-f) * z[0] < 0


def test_a_bounded_qp_is_never_unbounded_however_small_p_is_against_c():
    random = np.random.default_rng(7)
    M = random.standard_normal((6, 6))
    G = random.standard_normal((4, 6))
    given = Program(random.standard_normal(6), M @ M.T + 0.05 * np.eye(6), (), (), G, np.ones(4))
    program = replace(given, c=1e6 * given.c, P=1e-6 * given.P)
    result = solve_qp(program.qp())
    assert result["status"] == "optimal"
    assert max(program.relative_errors(result)) < 1e-8


@pytest.mark.parametrize("units", VARIABLE_UNITS.values(), ids=VARIABLE_UNITS)
def test_a_long_row_with_a_large_right_hand_side_is_solved_to_its_closed_form(units):
    # minimize Σ x_j² subject to Σ a_j·x_j = 1835 and x ≥ 0, a_j from 1e-13 to 1e-4: the optimum,
    # x = 1835·a/‖a‖², is interior. The units of the columns of tiny entries come out far above what
    # x takes there, and with them a floor that swamped the objective let "optimal" through with
    # Σ z_lb·x at 1e-3 of the objective.
    n = 200
    a = 10.0 ** np.linspace(-13, -4, n)
    given = Program(np.zeros(n), 2 * np.eye(n), a[None, :], [1835.0], lb=np.zeros(n))
    program = in_variable_units(given, units(n))
    result = solve_qp(program.qp())
    optimum = 1835.0**2 / (a @ a)
    assert (result["status"], result["obj"]) == ("optimal", pytest.approx(optimum, rel=1e-7))
    assert max(program.relative_errors(result)) < 1e-8


def holds_every_row_and_bound(program, x, tol=1e-8):
    """Each row and bound within `tol` of its own terms at x, with the variables, all near 1 here,
    counted at no less than 1e-6."""
    terms = np.maximum(np.abs(x), 1e-6)
    for M, rhs, sign in ((program.A, program.b, 0), (program.G, program.h, 1)):
        off = M @ x - rhs if sign else np.abs(M @ x - rhs)
        if np.any(off > tol * np.maximum(np.abs(M) @ terms, np.abs(rhs))):
            return False
    for bound, sign in ((program.lb, 1), (program.ub, -1)):
        if len(bound):
            off = sign * (bound - x)
            if np.any(off > tol * np.maximum(np.abs(bound), np.maximum(np.abs(x), 1))):
                return False
    return True


# One cost v far from costs of 1, where no change of units brings them together.
FAR_COSTS = [1e-300, 1e-150, 1e-40, 1e16, 1e20, 1e40, 1e150, 1e300]


def cost_within_reach(v, result):
    """Whether the answer beside a far cost v is "optimal": at any v ≥ 1e-20 it must be, since
    where the small costs fall below what the solve's copy resolves it solves the program again
    on the face that the far cost holds. Far below 1, an answer whose small costs' dual rows miss
    their own terms is not optimal, and it may end without a verdict; never with a certificate."""
    if v >= 1e-20:
        assert result["status"] == "optimal"
    assert result["status"] in ("optimal", "iteration_limit", "numerical_failure")
    return result["status"] == "optimal"


@every_road
@pytest.mark.parametrize("v", FAR_COSTS)
def test_an_equality_beside_a_far_cost_holds_at_the_closed_form(solve, v):
    # min x0 + 2·x1 − v·x2 subject to x0 + x1 = 1, x2 ≤ 5 and x ≥ 0: the optimum is (1, 0, 5) at
    # any v > 0, and the row must hold though its part of the objective is far below tol of it.
    # The objective decides x2 only where 5·v is not below tol of it, and how x0 + x1 = 1 is split
    # only where 1 is not below tol of 5·v.
    program = Program([1, 2, -v], A=[1, 1, 0], b=[1], G=[0, 0, 1], h=[5], lb=np.zeros(3))
    result = solve(program.qp())
    if not cost_within_reach(v, result):
        return
    x = result["x"]
    assert holds_every_row_and_bound(program, x)
    assert result["obj"] == pytest.approx(1 - 5 * v, rel=1e-8, abs=1e-8)
    decided = [0, 1] if v < 1 else [2]
    np.testing.assert_allclose(x[decided], np.array([1.0, 0.0, 5.0])[decided], rtol=0, atol=1e-6)


@every_road
@pytest.mark.parametrize("v", FAR_COSTS)
def test_a_feasible_program_beside_a_far_cost_is_solved_not_called_infeasible(solve, v):
    # min x0 + x1 − v·x2 subject to x0 + x1 ≥ 1, v·x2 ≤ 5·v and x ≥ 0: the optimum is 1 − 5·v, at
    # x0 + x1 = 1 and x2 = 5. Where 5·v is below tol of 1, x2 may lie anywhere in [0, 5], and where
    # 1 is below tol of 5·v, x0 + x1 may exceed 1; every row and bound still holds.
    program = Program([1, 1, -v], G=[[-1, -1, 0], [0, 0, v]], h=[-1, 5 * v], lb=np.zeros(3))
    result = solve(program.qp())
    if not cost_within_reach(v, result):
        return
    assert result["obj"] == pytest.approx(1 - 5 * v, rel=1e-8, abs=1e-8)
    assert holds_every_row_and_bound(program, result["x"])


@pytest.mark.parametrize("far", [1e-300, 1e-200, -1e-200])
def test_an_lp_in_a_box_with_a_cost_near_zero_keeps_its_bounds(far):
    # min x0 + far·x1 + x2 + x3 subject to x0 + x1 ≥ 1, x1 + x2 ≥ 1, x2 + x3 ≥ 1 and 0 ≤ x ≤ 10:
    # x1 costs nothing to tol, so x1 ≥ 1 meets the first two rows and x2 or x3 the third, at an
    # optimum of 1. Where x1 is free to tol in [1, 10], it must still keep to its box.
    program = Program([1, far, 1, 1], G=[[-1, -1, 0, 0], [0, -1, -1, 0], [0, 0, -1, -1]],
                      h=[-1, -1, -1], lb=np.zeros(4), ub=np.full(4, 10.0))
    result = solve_qp(program.qp())
    assert result["status"] == "optimal"
    assert result["obj"] == pytest.approx(1.0, rel=1e-7)
    assert holds_every_row_and_bound(program, result["x"])


# Two LPs in the box 0 ≤ x ≤ 10 whose first cost M is far above the others, and their optima at
# any M, checked by hand: x0 = 0, and the costs near 1 decide the rest.
BIG_M_LPS = {
    "three rows": (
        [1.0, 2.0, -0.5],
        [[-1, -1, -1, 0], [-1, 1, 0, 0], [0, 1, 1, 1]],
        [-1, 0.5, 3],
        [0, 0.5, 0.5, 2],
    ),
    "four rows": (
        [1.0, 3.0, 0.25, -1.0],
        [[0, -1, -1, 0, 0], [1, 1, 0, -1, 0], [0, 0, 1, 1, 1], [-1, 0.5, 0, 0, 1]],
        [-2, 1, 4, 2],
        [0, 2, 0, 1, 1],
    ),
}


@every_road
@pytest.mark.parametrize("M", [1e14, 1e17, 1e20])
@pytest.mark.parametrize("lp", BIG_M_LPS.values(), ids=BIG_M_LPS)
def test_the_small_costs_beside_a_big_m_still_decide_the_optimum(solve, M, lp):
    # The small costs are below tol of M, yet x0 = 0 leaves them the whole objective.
    costs, G, h, optimum = lp
    n = len(optimum)
    program = Program([M, *costs], G=G, h=h, lb=np.zeros(n), ub=np.full(n, 10.0))
    result = solve(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    np.testing.assert_allclose(result["x"], optimum, rtol=0, atol=1e-6)
    assert result["obj"] == pytest.approx(np.dot(costs, optimum[1:]), rel=1e-7)


def missed_equality(k, s):
    """min x0 + Σt_i with x0 + x1 = 1, s·x1 + t_i ≤ 1 (k rows) and x, t ≥ 0: x1 = 1 at 0. The tiny
    entries give x1 a unit far above what it takes, and a miss of the whole equality is no less
    wrong for that."""
    G = np.hstack([np.full((k, 1), 0.0), np.full((k, 1), s), np.eye(k)])
    A = np.r_[[1.0, 1.0], np.zeros(k)]
    return Program([1.0, 0.0, *[1.0] * k], A=A, b=[1], G=G, h=np.ones(k), lb=np.zeros(k + 2)), 0.0


def far_cost_at_zero(v):
    """min v·x0 + x1 − x2 with x0 + x1 + x2 = 2, x0 − x1 ≤ 0.5 and 0 ≤ x ≤ (1, 1.5, 1): the optimum
    (0, 1, 1) of objective 0, where v·x0 adds nothing."""
    program = Program([v, 1, -1], A=[1, 1, 1], b=[2], G=[1, -1, 0], h=[0.5], lb=np.zeros(3),
                      ub=[1, 1.5, 1])
    return program, 0.0


def big_m_lp(M, name):
    costs, G, h, optimum = BIG_M_LPS[name]
    n = len(optimum)
    program = Program([M, *costs], G=G, h=h, lb=np.zeros(n), ub=np.full(n, 10.0))
    return program, float(np.dot(costs, optimum[1:]))


def unbounded_beside_a_big_cost(M):
    """min −x0 + M·x1 with x0 − x1 − x2 ≤ 1 and x ≥ 0: unbounded along x0 = x2 → ∞ whatever M."""
    return Program([-1, M, 0], G=[1, -1, -1], h=[1], lb=np.zeros(3)), None


FAR_DATA = {
    **{f"equality missed, {k} rows of {s:g}": missed_equality(k, s)
       for k, s in [(1, 1e-30), (5, 1e-9), (20, 1e-12), (3, 1e-20)]},
    "the QP twin": (Program([-2, 0, 1], np.diag([2.0, 0, 0]), A=[1, 1, 0], b=[2], G=[0, 1e-30, 1],
                            h=[1], lb=np.zeros(3)), -1.0),
    **{f"far cost at zero {v:g}": far_cost_at_zero(v) for v in [1e25, 1e30, 1e40, 1e150]},
    **{f"big M {M:g}, {name}": big_m_lp(M, name) for M in [1e40, 1e80, 1e150] for name in BIG_M_LPS},
    **{f"unbounded beside {M:g}": unbounded_beside_a_big_cost(M) for M in [1e20, 1e100, 1e300]},
}
FAR_DATA_ROADS = {
    **ROADS,
    "warm from its own answer": lambda problem: solve_qp(problem, warm_start=solve_qp(problem)),
    "batch": lambda problem: solve_qp_batch([problem])[0],
    "cones": lambda problem: solve_socp(problem, [("nonneg", problem.m_ineq)]),
}


@pytest.mark.parametrize("solve", FAR_DATA_ROADS.values(), ids=FAR_DATA_ROADS)
@pytest.mark.parametrize("program, optimum", FAR_DATA.values(), ids=FAR_DATA)
def test_far_data_are_optimal_only_where_every_measure_holds(solve, program, optimum):
    # Each "optimal" answer is held to its own terms by the solve itself (see convex_support): here
    # its objective must be the optimum too. Where the answer does not hold, the status says so,
    # and a certificate must be the right one.
    # Far costs beside costs of 1, which the solve takes again on the face that they hold, end
    # solved on every road.
    result = solve(program.qp())
    if np.abs(program.c).max() >= 1e20:
        assert result["status"] == ("dual_infeasible" if optimum is None else "optimal")
    if optimum is None:
        assert result["status"] == "dual_infeasible"
    elif result["status"] == "optimal":
        assert result["obj"] == pytest.approx(optimum, rel=1e-8, abs=1e-8)
    else:
        assert result["status"] not in ("primal_infeasible", "dual_infeasible", "optimal_inaccurate")


def program_two(v):
    """min x0 + x1 − v·x2 with −x0 − x1 ≤ −1, v·x2 ≤ 5·v and x ≥ 0: the optimum 1 − 5·v."""
    return Program([1, 1, -v], G=[[-1, -1, 0], [0, 0, v]], h=[-1, 5 * v], lb=np.zeros(3)), 1 - 5 * v


FAR_COSTS_SOLVED = {
    **{f"far cost at zero {v:g}": (far_cost_at_zero, v) for v in [1e25, 1e40, 1e150, 1e300]},
    **{f"big M {M:g}, {name}": (lambda M, name=name: big_m_lp(M, name), M)
       for M in [1e40, 1e80, 1e300] for name in BIG_M_LPS},
    **{f"a row beside {v:g}": (program_two, v) for v in [1e80, 1e300]},
    **{f"unbounded beside {M:g}": (unbounded_beside_a_big_cost, M) for M in [1e20, 1e100, 1e300]},
}


@pytest.mark.parametrize("family, far", FAR_COSTS_SOLVED.values(), ids=FAR_COSTS_SOLVED)
def test_far_costs_are_solved_in_about_the_iterations_of_costs_near_one(family, far):
    # A far cost that holds its variable at a bound, or on a row of its own, leaves the small costs
    # below what the solve's copy resolves; they decide the rest on the face that the far cost
    # holds. The answer is the ray's certificate, or the closed-form optimum in a few times the
    # iterations of the same program with the far cost at 1.
    program, optimum = family(far)
    result = solve_qp(program.qp())
    if optimum is None:
        assert result["status"] == "dual_infeasible"
        ray = result["x"]
        assert program.c @ ray < 0 and np.all(program.G @ ray <= 0) and np.all(ray >= 0)
        return
    assert result["status"] == "optimal"
    assert result["iters"] <= 3 * solve_qp(family(1.0)[0].qp())["iters"]
    assert holds_every_row_and_bound(program, result["x"])
    assert result["obj"] == pytest.approx(optimum, rel=1e-8, abs=1e-8)
    assert np.dot(program.c, result["x"]) == pytest.approx(optimum, rel=1e-8, abs=1e-8)


def far_costs_in_a_box(seed):
    """A random feasible LP in the box 0 ≤ x ≤ 10 with three costs of 10^U(20, 300) on variables
    that a feasible point holds at 0, and the costs of the others without them."""
    random = np.random.default_rng(seed)
    n, m = 30, 15
    G = random.uniform(-1, 1, (m, n)) * (random.random((m, n)) < 4 / n)
    G[np.arange(m), random.permutation(n)[:m]] += random.uniform(0.5, 1, m)
    far = random.choice(n, size=3, replace=False)
    x = random.uniform(0, 1, n) * (random.random(n) < 0.6)
    x[far] = 0
    z = random.uniform(0, 1, m) * (random.random(m) < 0.5)
    h = G @ x + random.uniform(0, 1, m) * (z == 0)
    c = -(G.T @ z) + random.uniform(0, 1, n) * (x == 0)
    small = c.copy()
    small[far] = 0
    c[far] = 10.0 ** random.uniform(20, 300, 3)
    return Program(c, G=G, h=h, lb=np.zeros(n), ub=np.full(n, 10.0)), small, far


@pytest.mark.parametrize("seed", [0, 1, 2, 37])
def test_far_costs_at_zero_in_a_random_lp_leave_the_optimum_of_the_rest(seed):
    # Costs of three scales or more: each face that the largest costs hold still holds the rows
    # that they hold, with their multipliers, while the smaller costs decide the rest. The answer
    # is SciPy's linprog optimum of the program without the far variables.
    from scipy.optimize import linprog

    program, small, far = far_costs_in_a_box(seed)
    result = solve_qp(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    closed = np.full(len(small), 10.0)
    closed[far] = 0
    reference = linprog(small, A_ub=program.G, b_ub=program.h, bounds=list(zip(program.lb, closed)))
    size = max(1.0, np.abs(small * reference.x).sum())
    assert program.c[far] @ result["x"][far] <= 1e-7 * size
    assert small @ result["x"] == pytest.approx(reference.fun, rel=0, abs=1e-7 * size)


def costs_near_zero_off_their_bounds(seed):
    """A random feasible LP in the box 0 ≤ x ≤ 10 whose costs near 1 leave some variables free
    inside it, with every row they have a term in slack at the point that makes the program
    feasible; two of them cost 10^-U(20, 300)."""
    random = np.random.default_rng(seed)
    n, m = 30, 15
    G = random.uniform(-1, 1, (m, n)) * (random.random((m, n)) < 4 / n)
    G[np.arange(m), random.permutation(n)[:m]] += random.uniform(0.5, 1, m)
    x = random.uniform(0, 1, n) * (random.random(n) < 0.6)
    z = random.uniform(0, 1, m) * (random.random(m) < 0.5)
    h = G @ x + random.uniform(0, 1, m) * (z == 0)
    c = -(G.T @ z) + random.uniform(0, 1, n) * (x == 0)
    free = np.flatnonzero((x > 0) & (np.abs(G[z > 0]).sum(0) == 0))
    tiny = random.choice(free, size=2, replace=False)
    c[tiny] = 10.0 ** -random.uniform(20, 300, 2)
    return Program(c, G=G, h=h, lb=np.zeros(n), ub=np.full(n, 10.0))


@every_road
@pytest.mark.parametrize("seed", [0, 23, 27])
def test_costs_near_zero_off_their_bounds_are_met_by_their_bounds(solve, seed):
    # The dual row of a variable of cost 1e-71, free inside its box and in slack rows only, asks
    # for multipliers of that size, which the solve's copy, whose objective's largest entry is
    # near 1, does not resolve. Its bound's multiplier meets it, and the answer is SciPy's
    # linprog optimum; `solve` itself holds every measure to its own terms.
    from scipy.optimize import linprog

    program = costs_near_zero_off_their_bounds(seed)
    result = solve(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    reference = linprog(program.c, A_ub=program.G, b_ub=program.h, bounds=(0, 10))
    size = np.abs(program.c * reference.x).sum()
    assert result["obj"] == pytest.approx(reference.fun, rel=0, abs=1e-7 * size)


def test_multi_rhs_holds_far_costs_at_zero_to_their_terms():
    program, _ = far_cost_at_zero(1.0)
    costs = [[v, 1, -1] for v in (1e25, 1e40, 1e150)]
    for result in solve_qp_multi_rhs(program.qp(), costs):
        assert result["status"] != "optimal" or abs(result["obj"]) < 1e-8


@every_road
def test_rows_at_a_degenerate_vertex_hold_against_their_own_terms(solve):
    # Three rows with h = 0 hold at the only optimum x = 0 with every variable at its bound, as do
    # their terms: an answer whose variables sit off their bounds by about their residual would
    # miss those rows by as much as the terms themselves.
    c = [0.63, 0.35, 0.76, 0.97, 0.98, -1.26, 0.6, 0.8]
    G = np.zeros((4, 8))
    G[0, [2, 3, 4, 5]] = [-0.23, 0.19, 0.13, -0.72]
    G[1, [0, 5, 6, 7]] = [0.39, 0.1, -0.84, -0.76]
    G[2, [5, 7]] = [1.54, -0.19]
    G[3, [3, 4]] = [-0.04, 0.42]
    program = Program(c, G=G, h=[0, 0, 0, 0.85], lb=np.zeros(8), ub=np.full(8, 10.0))
    result = solve(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    np.testing.assert_allclose(result["x"], 0.0, rtol=0, atol=1e-8)


def smoothing_qp(n, seed):
    """min 10⁻³·‖x‖²/2 + cᵀx with |1000·(x_{i+1} − x_i)| ≤ 24 and x convex, 1000·(x_{i−1} − 2·x_i +
    x_{i+1}) ≥ 0: rows of entries near 1000 whose right-hand sides are 24 or 0."""
    random = np.random.default_rng(seed)
    steps = 1000 * (np.eye(n, k=1) - np.eye(n))[:-1]
    bends = 1000 * (np.eye(n) - 2 * np.eye(n, k=1) + np.eye(n, k=2))[:-2]
    G = np.vstack([steps, -steps, -bends])
    h = np.r_[np.full(2 * (n - 1), 24.0), np.zeros(n - 2)]
    return Program(random.normal(0, 50, n), 1e-3 * np.eye(n), (), (), G, h)


@pytest.mark.parametrize("units", VARIABLE_UNITS.values(), ids=VARIABLE_UNITS)
@pytest.mark.parametrize("seed", [1, 2])
def test_right_hand_sides_far_below_their_rows_cost_no_extra_iterations(seed, units):
    # In balanced units these right-hand sides lie 2⁻¹² to 2⁻¹³ below their rows' norms; a start with
    # slacks of 1 lay that far off the central path and took 22 to 33 iterations to come down.
    program = in_variable_units(smoothing_qp(400, seed), units(400))
    result = solve_qp(program.qp())
    assert result["status"] == "optimal"
    assert result["iters"] <= 16
    assert max(program.relative_errors(result)) < 1e-8


@every_road
def test_active_rows_hold_once_the_variables_sit_on_their_bounds(solve):
    # At the optimum x4 = x7 = x10 = 0, on the row 0.07·x4 + 0.42·x7 + 0.05·x10 ≤ 0, where the cost
    # of x4 is far below tol of the others. Putting the variables that their bounds hold onto them
    # moves the active row −0.93·x4 + 0.45·x6 + … ≤ −0.22 by more than its slack, and the free
    # variables must then put it back: otherwise the answer either misses that row or keeps x4, x7
    # and x10 off their bounds by more than the first row's terms.
    c = [0, 0, 0, -0.67, 1e-100, -0.32, -0.31, -0.2, 0.81, 0.21, 0.17, -0.04]
    G = np.zeros((6, 12))
    G[0, [3, 6, 8, 10]] = [0.95, 0.85, -0.16, -0.26]
    G[1, [4, 6, 7, 8, 9, 11]] = [-0.93, 0.45, 0.38, -0.79, -0.75, 0.66]
    G[2, [0, 4, 5, 6, 11]] = [0.66, 0.4, 0.98, -0.59, -0.97]
    G[3, [4, 7, 10]] = [0.07, 0.42, 0.05]
    G[4, [4, 5, 7, 8, 9]] = [-0.75, -0.01, 0.11, 0.92, 0.4]
    G[5, [4, 5, 6]] = [0.56, 0.65, -0.69]
    program = Program(c, G=G, h=[0.62, -0.22, 2.3, 0, 0.11, 0.53], lb=np.zeros(12),
                      ub=np.full(12, 10.0))
    result = solve(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    assert result["obj"] == pytest.approx(-0.6365862348178138, rel=1e-7)


# LPs in the box 0 ≤ x ≤ 10 with no strictly feasible point, beside a big M as the cost of x3: the
# other costs, G, h and the optimum, checked by hand.
PINNED_BIG_M_LPS = {
    # x0 ≤ 0.3 and −x0 + x1 + x2 ≤ −0.3 pin x0 = 0.3 and x1 = x2 = 0; M·x3 leaves −x3 − x4 ≤ −1
    # to x4 = 1.
    "a row of pinned variables": (
        [-0.2, -0.4, 0.35, 1.0],
        [[1, 0, 0, 0, 0], [-1, 1, 1, 0, 0], [0, 0, 0, -1, -1]],
        [0.3, -0.3, -1],
        [0.3, 0, 0, 0, 1],
    ),
    # 2·x1 ≤ 0 and x1 ≥ 0 pin x1 = 0 from both sides; x0 ≤ 0.3 and −x0 + x1 + x2 − x3 ≤ −0.3 pin
    # x0 = 0.3 once M keeps x3 at 0.
    "a variable held from both sides": (
        [-0.2, -0.4, 0.35],
        [[1, 0, 0, 0], [0, 2, 0, 0], [-1, 1, 1, -1]],
        [0.3, 0, -0.3],
        [0.3, 0, 0, 0],
    ),
}


@every_road
@pytest.mark.parametrize("M", [1e10, 1e13, 1e16, 1e20])
@pytest.mark.parametrize("lp", PINNED_BIG_M_LPS.values(), ids=PINNED_BIG_M_LPS)
def test_a_big_m_beside_rows_that_pin_variables_from_both_sides(solve, M, lp):
    # The multipliers of the rows that pin variables may grow together without bound. Beside M
    # they grow to about M, and their rounding alone would then miss the dual objective by more
    # than tol of it; the optimum is what the small costs decide.
    costs, G, h, optimum = lp
    n = len(optimum)
    c = [*costs[:3], M, *costs[3:]]
    program = Program(c, G=G, h=h, lb=np.zeros(n), ub=np.full(n, 10.0))
    result = solve(program.qp())
    assert result["status"] == "optimal"
    assert holds_every_row_and_bound(program, result["x"])
    np.testing.assert_allclose(result["x"], optimum, rtol=0, atol=1e-6)
    assert result["obj"] == pytest.approx(np.dot(c, optimum), rel=1e-7)
