"""Conic programs: known solutions, certificates of infeasibility and the cone list."""

from dataclasses import replace

import numpy as np
import pytest
from convex_support import Program, QpProblem, cone_rows, in_cone, pack, solve_socp, unpack


CONES = [("nonneg", 4), ("soc", 4), ("psd", 3), ("exp", 0), ("pow", 0.3)]
MIXTURES = [
    [("nonneg", 3), ("soc", 1), ("soc", 5), ("psd", 4), ("psd", 1)],
    [("exp", 0), ("soc", 3), ("nonneg", 2), ("pow", 0.8), ("soc", 6), ("exp", 0)],
]


def complementary_pair(kind, value, random):
    """s on the boundary of the cone, z on that of its dual, and s'z = 0."""
    a, b = random.uniform(0.5, 2, 2)
    if kind == "nonneg":
        active = np.arange(value) % 2
        return a * active, b * (1 - active)
    if kind == "soc":
        tail = random.normal(size=value - 1)
        head = np.linalg.norm(tail)
        return a * np.r_[head or 1, tail], b * np.r_[head, -tail]
    if kind == "psd":
        Q = np.linalg.qr(random.normal(size=(value, value)))[0]
        s, z = complementary_pair("nonneg", value, random)
        return pack(Q * s @ Q.T), pack(Q * z @ Q.T)
    if kind == "exp":
        return b * np.array([a, 1, np.exp(a)]), np.array([-1, a - 1, np.exp(-a)])
    mean = a**value * b ** (1 - value)
    return np.array([mean, a, b]), np.array([-1, value * mean / a, (1 - value) * mean / b])


def interior_point(kind, value):
    if kind == "psd":
        return pack(np.eye(value))
    fixed = {"exp": [-1, 1, 1], "pow": [0, 1, 1]}
    return np.array(fixed[kind] if kind in fixed else [1] + [kind == "nonneg"] * (value - 1), float)


def program_with_solution(cones, quadratic, seed=1, n=5):
    random = np.random.default_rng(seed)
    s, z = map(np.concatenate, zip(*(complementary_pair(*cone, random) for cone in cones)))
    x, y = random.normal(size=n), random.normal(size=2)
    A, G, root = (random.normal(size=(rows, n)) for rows in (2, len(s), n))
    P = root.T @ root * quadratic
    return Program(-P @ x - A.T @ y - G.T @ z, P, A, A @ x, G, G @ x + s, cones=cones), x


@pytest.mark.parametrize("quadratic", [False, True])
@pytest.mark.parametrize("cones", [[cone] * 2 for cone in CONES] + MIXTURES, ids=str)
def test_reaches_a_chosen_solution(cones, quadratic):
    program, x = program_with_solution(cones, quadratic)
    result = program.solve()
    program.assert_solved_by(result)
    assert result["obj"] == pytest.approx(x @ program.P @ x / 2 + program.c @ x, abs=1e-6)
    if quadratic:
        np.testing.assert_allclose(result["x"], x, atol=1e-3)
    assert "residuals" not in result


@pytest.mark.parametrize(
    "cones",
    [[("soc", 6)] * 30, [("psd", 6)] * 8, [("exp", 0)] * 50, [("pow", 0.3)] * 50, MIXTURES[1] * 7],
    ids=["soc", "psd", "exp", "pow", "mixed"],
)
def test_large_solutions_keep_their_accuracy(cones):
    # The scaling then spans more orders of magnitude than a double holds before the solve ends.
    for seed in range(3):
        program, _ = program_with_solution(cones, quadratic=False, seed=seed, n=60)
        program.h *= 10
        program.b *= 10
        program.assert_solved_by(program.solve())


@pytest.mark.parametrize("cones", [[cone] * 2 for cone in CONES] + MIXTURES, ids=str)
def test_rows_in_any_units_give_the_same_solution(cones):
    """Each cone's rows, and each row of A, times its own power of ten, far from 1; the
    multipliers, brought back, satisfy the optimality conditions of the program as it was."""
    program, x = program_with_solution(cones, quadratic=True)
    units = np.concatenate(
        [np.full(cone_rows(*cone), 10.0 ** (60 * (k % 2) - 30)) for k, cone in enumerate(cones)]
    )
    equalities = np.array([1e-40, 1e40])
    rescaled = replace(
        program,
        A=equalities[:, None] * program.A,
        b=equalities * program.b,
        G=units[:, None] * program.G,
        h=units * program.h,
    )
    result = rescaled.solve()
    np.testing.assert_allclose(result["x"], x, atol=1e-3)
    result["y"], result["z"] = result["y"] * equalities, result["z"] * units
    program.assert_solved_by(result)


def test_exponential_cone_beside_a_bound():
    # minimize t subject to exp(u) <= t and u >= 1
    G, h = [[-1, 0], [0, 0], [0, -1]], [0, 1, 0]
    program = Program([0, 1], G=G, h=h, lb=[1, -np.inf], cones=[("exp", 0)])
    result = program.solve()
    program.assert_solved_by(result)
    np.testing.assert_allclose(result["x"], [1, np.e], atol=1e-6)
    np.testing.assert_allclose(result["z_lb"], [np.e, 0], atol=1e-3)


def test_power_cone_beside_a_second_order_cone():
    # maximize u^a v^(1 - a) on the unit disc
    a = 0.3
    G = np.vstack([-np.eye(3), np.diag([0, -1, -1])])
    program = Program([-1, 0, 0], G=G, h=[0, 0, 0, 1, 0, 0], cones=[("pow", a), ("soc", 3)])
    result = program.solve(tol=1e-10)  # The maximizer is known only to the root of the gap.
    program.assert_solved_by(result)
    u, v = np.sqrt([a, 1 - a])
    np.testing.assert_allclose(result["x"], [u**a * v ** (1 - a), u, v], atol=1e-4)


@pytest.mark.parametrize("limit", [np.inf, 1e30, 1e300])
@pytest.mark.parametrize("seed", range(4))
def test_a_row_that_binds_nothing_beside_a_second_order_cone(seed, limit):
    # minimize c·x over the ball ‖x‖ ≤ r, at −r·c/‖c‖, beside g·x ≤ limit
    random = np.random.default_rng(seed)
    n = int(random.integers(2, 6))
    c, g, radius = random.normal(size=n), random.normal(size=n), random.uniform(1, 3)
    G = np.vstack([g, np.zeros(n), -np.eye(n)])
    program = Program(c, G=G, h=np.r_[limit, radius, np.zeros(n)], cones=[("nonneg", 1), ("soc", n + 1)])
    result = program.solve()
    assert result["status"] == "optimal"
    np.testing.assert_allclose(result["x"], -radius * c / np.linalg.norm(c), atol=1e-6)
    assert result["z"][0] == 0 if limit == np.inf else abs(result["z"][0]) < 1e-8


def test_an_unbounded_program_beside_a_row_that_binds_nothing_is_dual_infeasible():
    # minimize −x₀ with ‖x₁‖ ≤ x₀, beside x₀ + x₁ ≤ +inf
    program = Program([-1, 0], G=[[1, 1], [-1, 0], [0, -1]], h=[np.inf, 0, 0], cones=[("nonneg", 1), ("soc", 2)])
    result = program.solve()
    assert result["status"] == "dual_infeasible"
    ray = result["x"] / np.abs(result["x"]).max()
    assert program.c @ ray < -1e-3
    assert in_cone("soc", 2, -program.G[1:] @ ray, 1e-6, dual=False)


def three_cones(seed, objective):
    """A row and three second-order cones of four rows on six variables, the objective times
    `objective`; at 2^30 its method breaks down near the optimum, where its own residuals are
    absolute in the units of its rows."""
    random = np.random.default_rng(seed)
    x, G, h = random.normal(size=6), [], []
    for block in range(3):
        rows, s = random.normal(size=(4, 6)), random.normal(size=4)
        s[0] = np.linalg.norm(s[1:]) * (1 + random.uniform(0, 0.5) * (block > 0))
        G.append(rows)
        h.append(rows @ x + s)
    G, h = np.vstack(G), np.concatenate(h)
    P = np.zeros((6, 6)) if seed % 2 else (lambda M: M.T @ M)(random.normal(size=(2, 6)))
    c = random.normal(size=6)
    A, b = random.normal(size=(1, 6)), random.normal(size=1)
    return Program(objective * c, objective * P, A, b, G, h, cones=[("soc", 4)] * 3)


def breakdown_errors(program, result, strictest):
    """Each row, cone block and variable's dual residual, and the gap, against the size of its own
    terms at the returned point: with `strictest` the largest of them, else their sum. Any measure
    of an answer by its own terms lies between the two, where every datum is nonzero as here."""
    x, y, z = result["x"], result["y"], result["z"]
    size = (lambda terms: terms.max(axis=1)) if strictest else (lambda terms: terms.sum(axis=1))
    rows = np.abs(program.A @ x - program.b) / size(np.c_[np.abs(program.A * x), np.abs(program.b)])
    row_terms = size(np.c_[np.abs(program.G * x), np.abs(program.h)])
    blocks, start = [], 0
    for kind, value, slack in program.blocks(program.h - program.G @ x):
        if kind == "soc":
            outside = np.linalg.norm(slack[1:]) - slack[0]
        elif kind == "psd":
            outside = -np.linalg.eigvalsh(unpack(slack, value))[0]
        else:
            outside = -slack.min()
        block = row_terms[start : (start := start + len(slack))]
        blocks.append(max(outside, 0) / (block.max() if strictest else block.sum()))
    Px = program.P @ x
    dual_terms = np.c_[np.abs(program.P * x), np.abs(program.A.T * y), np.abs(program.G.T * z)]
    dual = np.abs(Px + program.c + program.A.T @ y + program.G.T @ z)
    dual /= size(np.c_[dual_terms, np.abs(program.c)])
    primal_objective = x @ Px / 2 + program.c @ x
    dual_objective = -x @ Px / 2 - program.b @ y - program.h @ z
    if strictest:
        objective = max(abs(primal_objective), abs(dual_objective))
    else:
        objective = np.abs(np.outer(x, x) * program.P).sum() + np.abs(program.c * x).sum()
        objective += np.abs(program.b * y).sum() + np.abs(program.h * z).sum()
    gap = abs(primal_objective - dual_objective) / objective
    return max(rows.max(), *blocks, dual.max(), gap)


def semidefinite(seed, objective):
    program, _ = program_with_solution([("psd", 3), ("psd", 4)], True, seed=seed)
    return replace(program, c=objective * program.c, P=objective * program.P)


BREAKDOWNS = {
    **{f"three cones {seed}": (three_cones, seed) for seed in (6, 26, 64)},
    **{f"semidefinite {seed}": (semidefinite, seed) for seed in (10, 11)},
}


@pytest.mark.parametrize("tol", [1e-10, 1e-12])
@pytest.mark.parametrize("fixture, seed", BREAKDOWNS.values(), ids=BREAKDOWNS)
def test_a_breakdown_is_inaccurate_only_where_the_answer_holds(fixture, seed, tol):
    program = fixture(seed, 2.0**30)
    result = program.solve(tol=tol)
    reference = fixture(seed, 1.0).solve(tol=1e-10)
    assert reference["status"] in ("optimal", "optimal_inaccurate")
    # The two measures of the answer and the judge's compute the same sums in other orders, which
    # the margin covers: no assertion rests on the last digits of one of them.
    limit = 1000 * tol
    if result["status"] == "optimal_inaccurate":
        assert breakdown_errors(program, result, strictest=False) < limit * (1 + 1e-4)
    if result["status"] == "numerical_failure":
        assert breakdown_errors(program, result, strictest=True) >= limit * (1 - 1e-4)
    else:
        assert result["obj"] / 2.0**30 == pytest.approx(reference["obj"], rel=1e-8)


def test_a_breakdown_close_to_the_optimum_is_inaccurate():
    program = three_cones(64, 2.0**30)
    result = program.solve(tol=1e-10)
    assert result["status"] == "optimal_inaccurate"
    assert result["obj"] / 2.0**30 == pytest.approx(three_cones(64, 1.0).solve()["obj"], rel=1e-9)


def infeasible_programs():
    for cone in CONES:
        e = interior_point(*cone)
        yield Program(0 * e, A=[e], b=[-1], G=-np.eye(len(e)), h=0 * e, cones=[cone])
    cones = [("exp", 0), ("nonneg", 2)]
    yield Program([-1], G=[0, 0, -1, -1, 1], h=[0, 1, 0, -3, 2], cones=cones)


def unbounded_programs():
    for cone in CONES:
        e = interior_point(*cone)
        yield Program(-e, G=-np.eye(len(e)), h=e, cones=[cone])
    yield Program([-1], G=[0, 0, -1], h=[0, 1, 0], cones=[("exp", 0)])
    yield Program([-1], G=[0, 0, -1], h=[0, 1, 0], cones=[("pow", 0.5)])


@pytest.mark.parametrize("program", infeasible_programs(), ids=lambda program: str(program.cones))
def test_certifies_infeasibility(program):
    result = program.solve()
    assert result["status"] == "primal_infeasible"
    size = np.abs(np.r_[result["y"], result["z"]]).max()
    y, z = result["y"] / size, result["z"] / size
    np.testing.assert_allclose(program.A.T @ y + program.G.T @ z, 0, atol=1e-9)
    assert program.b @ y + program.h @ z < -1e-3
    assert program.holds(z, 1e-6, dual=True)


@pytest.mark.parametrize("program", unbounded_programs(), ids=lambda program: str(program.cones))
def test_certifies_unboundedness(program):
    result = program.solve()
    assert result["status"] == "dual_infeasible"
    ray = result["x"] / np.abs(result["x"]).max()
    assert program.c @ ray < -1e-3
    assert program.holds(-program.G @ ray, 1e-6)


@pytest.mark.parametrize("cone", CONES, ids=str)
@pytest.mark.parametrize("spoiled", ["c", "G", "h"])
def test_nan_data_is_a_numerical_failure(cone, spoiled):
    e = interior_point(*cone)
    program = Program(e.copy(), G=-np.eye(len(e)), h=e.copy(), cones=[cone])
    getattr(program, spoiled).flat[0] = np.nan
    assert program.solve()["status"] == "numerical_failure"


def test_nonsymmetric_limit_falls_back_on_the_best_iterate():
    program = Program([1], G=[0, 0, -1], h=[1, 1, 0], cones=[("exp", 0)])
    needed = program.solve()["iters"]
    nearly = program.solve(max_iter=needed, collect_iterates=True)
    assert (nearly["status"], nearly["iters"]) == ("optimal_inaccurate", needed - 1)
    assert nearly["x"] == pytest.approx([np.e], abs=1e-4)
    assert nearly["iterates"] == []
    assert program.solve(max_iter=2)["status"] == "iteration_limit"


def rows_only(count):
    return QpProblem(1, [0], h=np.ones(count))


def test_cone_kinds_have_aliases_and_rounded_dimensions():
    cones = [("NN", 2.5), ("+", -1), ("nonneg", np.nan), ("Q", 1), ("SecondOrder", 1.4), ("s", 1)]
    assert solve_socp(rows_only(6), cones)["status"] == "optimal"


@pytest.mark.parametrize(
    "cones, error, message",
    [
        ([("Ball", 3)], ValueError, r"unknown cone kind 'ball' \(use 'nonneg', 'soc', 'exp',"),
        ([("pow", 1.0)], ValueError, r"exponent α must be in \(0, 1\), got 1$"),
        ([("p", np.nan)], ValueError, "got NaN$"),
        ([("psd", 9), ("e", 0)], ValueError, "PSD cone cannot be combined"),
        ([("psd", 3)], ValueError, r"sum to 6, but G has 3 inequality row\(s\)"),
        ([("nonneg", 2.0**64), ("nonneg", 4)], ValueError, "cone dimensions sum to"),
        ([("psd", 2.0**63), ("nonneg", 3)], ValueError, "cone dimensions sum to"),
        ([("soc", 0), ("soc", 3)], ValueError, "second-order cone needs dimension ≥ 1"),
        ([["soc", 3]], TypeError, "argument 'cones'"),
        ([("soc", 3), ("nonneg",)], ValueError,
         r"^cones\[1\]: expected tuple of length 2, but got tuple of length 1$"),
        ("soc", TypeError, "argument 'cones'"),
    ],
)
def test_bad_cone_lists(cones, error, message):
    with pytest.raises(error, match=message):
        solve_socp(rows_only(3), cones)


def test_kkt_matrix_beyond_32_bit_counts():
    with pytest.raises(ValueError, match="too large"):
        solve_socp(rows_only(cone_rows("psd", 400)), [("psd", 400)])
