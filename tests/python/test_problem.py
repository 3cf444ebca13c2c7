"""`Problem`: answers, endings, the callback protocol and argument checks."""

import dataclasses
import itertools
import re
import threading

import numpy as np
import pytest
from known_problems import HS71, INF, KNOWN, Known

import tarsel


def hs71_with(**methods):
    callbacks = HS71.callbacks()
    vars(callbacks).update(methods)
    return callbacks


def raising(*_, **__):
    raise KeyError("boom")


@pytest.mark.parametrize("hessian", [True, False], ids=["exact", "limited-memory"])
@pytest.mark.parametrize("name", KNOWN)
def test_solves_known_problems(name, hessian):
    KNOWN[name].assert_optimal(*KNOWN[name].solve(hessian=hessian))


def test_info_has_its_keys_in_order():
    _, info = HS71.solve()
    errors = ["kkt_error", "dual_inf", "constr_viol", "compl"]
    assert list(info) == [
        *["status", "status_msg", "obj_val", "g", "mult_g", "mult_x_L", "mult_x_U"],
        *["iter_count", "mu"],
        *[f"final_{error}" for error in errors],
        *[f"final_unscaled_{error}" for error in errors],
        *["pinned_vars", "active_constraints", "active_tol", "working_set"],
    ]
    assert info["pinned_vars"].tolist() == [True, False, False, False]
    assert info["active_constraints"].dtype == bool and info["active_constraints"].all()
    assert info["working_set"] is None and info["mult_g"].flags.owndata


def test_table_shows_the_second_order_correction(capfd):
    _, info = KNOWN["curved constraint"].solve(print_level=5)
    header, *rows = capfd.readouterr().out.strip().splitlines()
    assert header.split()[:4] == ["iter", "objective", "inf_pr", "inf_du"]
    assert [int(row.split()[0]) for row in rows] == list(range(info["iter_count"] + 1))
    assert any(re.search(r"e[-+]\d\d[FH] ", row) for row in rows)


def test_negative_scaling_maximizes_and_user_scaling_is_undone():
    hill = Known(f=lambda a: -((a - 2) ** 4) - a * a, x0=[9])
    x, info = hill.solve(obj_scaling_factor=-1.0)
    assert info["status"] == 0 and abs(4 * (x[0] - 2) ** 3 + 2 * x[0]) < 1e-6

    seen = []
    watching = hs71_with(intermediate=lambda obj_value, **_: seen.append(obj_value))
    problem = HS71.problem(watching, nlp_scaling_method="user-scaling")
    problem.set_problem_scaling(10.0, g_scaling=[0.5, 4])
    x, info = problem.solve(HS71.x0)
    HS71.assert_optimal(x, info)
    assert seen[-1] == pytest.approx(10 * info["obj_val"])
    problem.clear_problem_scaling()
    problem.solve(HS71.x0)
    assert seen[-1] == pytest.approx(info["obj_val"])


OVERDETERMINED = Known(f=lambda a: a, g=lambda a: [a, 2 * a], cl=[1, 2], cu=[1, 2], x0=[0])
ENDINGS = [
    (1, "Solved_To_Acceptable_Level", HS71, None,
     {"tol": 1e-30, "acceptable_iter": 2, "acceptable_tol": 1e-3}),
    (4, "Diverging_Iterates", Known(f=lambda a: -a * a, x0=[1]), None, {}),
    (5, "User_Requested_Stop", HS71, hs71_with(intermediate=lambda **d: d["iter_count"] < 2), {}),
    (5, "User_Requested_Stop", HS71, hs71_with(intermediate=lambda: True), {}),
    (-1, "Maximum_Iterations_Exceeded", HS71, None, {"max_iter": 2}),
    (-5, "Maximum_WallTime_Exceeded", HS71, None, {"max_wall_time": 1e-12}),
    (-10, "Not_Enough_Degrees_Of_Freedom", OVERDETERMINED, None, {}),
    (-11, "Invalid_Problem_Definition", dataclasses.replace(HS71, lb=[6] * 4), None, {}),
    (-13, "Invalid_Number_Detected", HS71, hs71_with(gradient=raising), {}),
    (-13, "Invalid_Number_Detected", HS71, hs71_with(gradient=lambda x: [1, 2, 3]), {}),
    (-13, "Invalid_Number_Detected", HS71, hs71_with(objective=lambda x: "1"), {}),
    (-13, "Invalid_Number_Detected", HS71, hs71_with(constraints=lambda x: itertools.count()), {}),
    (-13, "Invalid_Number_Detected", HS71, hs71_with(jacobian=lambda x: np.full(8, np.nan)), {}),
]  # fmt: skip


@pytest.mark.parametrize("status, name, known, callbacks, options", ENDINGS)
def test_endings(status, name, known, callbacks, options):
    _, info = known.solve(callbacks, **options)
    assert (info["status"], info["status_msg"]) == (status, name)


def test_raising_callback_is_logged_and_final_constraints_are_nan(capfd):
    _, info = HS71.solve(hs71_with(constraints=raising))
    assert "tarsel::py: tarsel-py: constraints(): KeyError: 'boom'" in capfd.readouterr().err
    assert info["status"] == -13 and np.isnan(info["g"]).all()


def test_callbacks_get_copies_and_may_answer_in_any_layout():
    plain = HS71.callbacks()

    def scribbling_gradient(x):
        gradient = plain.gradient(x)
        x[:] = np.nan
        return np.repeat(gradient[::-1], 2)[::-2]

    rows, cols = plain.jacobianstructure()
    odd = hs71_with(
        gradient=scribbling_gradient,
        jacobian=lambda x: plain.jacobian(x).astype(">f8"),
        constraints=lambda x: iter(plain.constraints(x)),
        jacobianstructure=lambda: [rows.astype(np.int32), cols.tolist()],
    )
    assert HS71.solve(odd)[0].tolist() == HS71.solve(plain)[0].tolist()


def test_hessian_needs_both_methods():
    class Broken:
        hessian = property(raising)
        hessianstructure = None

    half = HS71.callbacks(hessian=False)
    half.hessian = raising
    assert not HS71.problem(half).has_hessian and not HS71.problem(Broken()).has_hessian
    assert HS71.problem().has_hessian


def solve_with_structure(structure):
    return lambda: HS71.solve(hs71_with(jacobianstructure=lambda: structure))


BAD_CALLS = [
    (lambda: tarsel.Problem(-1, 2**31, None), ValueError, "n must be non-negative"),
    (lambda: tarsel.Problem(1, -1, None), ValueError, "m must be non-negative"),
    (lambda: tarsel.Problem(2**31, 1, None), ValueError,
     "n = 2147483648 exceeds the solver's signed-32-bit Index range"),
    (lambda: tarsel.Problem(1.0, 0, None), TypeError, "argument 'n': "),
    (lambda: tarsel.Problem(1, 0), TypeError, "'problem_obj'"),
    (lambda: tarsel.Problem(1, 0, None, n=1), TypeError, "multiple values"),
    (lambda: tarsel.Problem(1, 0, None, bounds=1), TypeError, "unexpected keyword"),
    (lambda: tarsel.Problem(3, 2, None, lb=[0, 0]), ValueError, "bounds: expected length 3, got 2"),
    (lambda: tarsel.Problem(3, 2, None), ValueError, "cl and cu must be provided when m > 0"),
    (lambda: tarsel.Problem(1, 0, None, lb=0), TypeError, "not iterable"),
    (lambda: tarsel.Problem(2, 0, None, lb=[0, np.nan]), ValueError, "lb: NaN at entry 1"),
    (lambda: tarsel.Problem(2, 1, None, cl=[-INF], cu=[np.nan]), ValueError, "cu: NaN at entry 0"),
    (lambda: HS71.problem(tol=[1]), ValueError,
     "add_option(tol): expected str / int / float / bool, got list"),
    (lambda: HS71.solve(tol=1), RuntimeError, 'Option "tol" is not an integer option.'),
    (lambda: HS71.solve(tol=-1e-7), RuntimeError, "option tol=-0.0000001: Exception of type"),
    (lambda: HS71.solve(nonsense=True), RuntimeError, "option nonsense=yes: "),
    (lambda: HS71.solve(max_iter=2**32 + 5), RuntimeError, "option max_iter=4294967301: "),
    (lambda: HS71.problem().set_problem_scaling(1, [1]), ValueError,
     "x_scaling: expected length 4, got 1"),
    (lambda: HS71.problem().solve(np.ones(3)), ValueError, "x0: expected length 4, got 3"),
    (lambda: HS71.problem().solve(HS71.x0, zu=range(9)), ValueError,
     "zu: expected length 4, got 9"),
    (solve_with_structure(np.zeros((2, 2), int)), ValueError,
     "structure must be a tuple or list (rows, cols)"),
    (solve_with_structure(([], [], [])), ValueError, "structure must be a (rows, cols) pair"),
    (solve_with_structure(([0, 1], [0])), ValueError,
     "structure rows and cols length mismatch: 2 vs 1"),
    (solve_with_structure(([1.5], [0])), ValueError,
     "structure rows: expected int sequence (TypeError: "),
    (solve_with_structure((5, [0])), TypeError, "not iterable"),
    (solve_with_structure(([2], [0])), ValueError, "structure rows: index 2 out of range"),
    (solve_with_structure(([0], np.array([2**32]))), ValueError, "structure cols: index 4294967296"),
    (lambda: HS71.solve(hs71_with(hessianstructure=raising)), KeyError, "boom"),
]  # fmt: skip


@pytest.mark.parametrize("call, exception, text", BAD_CALLS)
def test_bad_calls(call, exception, text):
    with pytest.raises(exception, match=re.escape(text)):
        call()


@pytest.mark.parametrize(
    ("settings", "outcome"),
    [
        ([("max_wall_time", 60), ("max_wall_time", 60.0)], 0),
        ([("max_iter", 2.0), ("max_iter", 2)], -1),
        ([("max_iter", 2), ("Max_Iter", 2.0)], "option Max_Iter=2: "),
        ([("tarsel.max_wall_time", 60), ("max_wall_time", 60.0)], "option tarsel.max_wall_time=60: "),
        ([("max_wall_time", 60.0), ("Tarsel.Max_Wall_Time", 60)], "option Tarsel.Max_Wall_Time=60: "),
        ([("tarsel.max_wall_time", 60), ("tarsel.max_wall_time", 60.0)], 0),
        ([("max_iter", 2), ("tarsel.max_iter", 2)], -1),
    ],
)
def test_the_last_setting_of_an_option_is_the_one_replayed(settings, outcome):
    problem = HS71.problem()
    for name, value in settings:
        problem.add_option(name, value)
    if isinstance(outcome, str):
        with pytest.raises(RuntimeError, match=re.escape(outcome)):
            problem.solve(HS71.x0)
    else:
        assert problem.solve(HS71.x0)[1]["status"] == outcome


@pytest.mark.parametrize(
    ("hessian", "settings", "holds"),
    [
        (False, [("tarsel.hessian_approximation", "limited-memory")],
         lambda info, out: info["status"] == 0),
        (True, [("algorithm", "active-set-sqp"), ("Tarsel.algorithm", "active-set-sqp")],
         lambda info, out: info["working_set"] is not None),
        (True, [("print_level", 0), ("tarsel.print_level", 5)], lambda info, out: out == ""),
    ],
)  # fmt: skip
def test_a_prefixed_setting_replaces_no_setting_or_default(hessian, settings, holds, capfd):
    problem = HS71.problem(hessian=hessian)
    for name, value in settings:
        problem.add_option(name, value)
    _, info = problem.solve(HS71.x0)
    assert holds(info, capfd.readouterr().out)


def test_a_running_problem_is_busy_but_other_solves_may_nest():
    refusals, nested = [], []

    def intermediate(**_):
        for touch in (lambda: problem.n, problem.clear_problem_scaling):
            with pytest.raises(RuntimeError) as refusal:
                touch()
            refusals.append(str(refusal.value))
        nested.append(KNOWN["ranges"].solve())

    problem = HS71.problem(hs71_with(intermediate=intermediate))
    HS71.assert_optimal(*problem.solve(HS71.x0))
    KNOWN["ranges"].assert_optimal(*nested[-1])
    assert refusals[:2] == ["Already mutably borrowed", "Already borrowed"]
    assert problem.n == 4


class Separable:
    """Σ (xᵢ − 1)², without a Hessian."""

    def objective(self, x):
        return ((x - 1) ** 2).sum()

    def gradient(self, x):
        return 2 * (x - 1)


def test_many_variables_need_no_hessian_structure():
    n = 70_000  # a dense triangle would have more than 2³¹ entries
    problem = tarsel.Problem(n, 0, Separable(), lb=np.full(n, 2.0), ub=np.full(n, INF))
    problem.add_option("print_level", 0)
    x, info = problem.solve(np.full(n, 3.0))
    assert info["status"] == 0 and abs(x - 2).max() < 1e-6


def test_other_threads_run_while_the_solver_works():
    # These callbacks are built-in functions, which never offer the interpreter lock to another
    # thread. So the ticks can interleave with them only if the solver itself releases it.
    events, done = [], threading.Event()

    class Flat:
        objective = staticmethod(len)
        gradient = staticmethod(events.append)

    def tick():
        while not done.wait(1e-4):
            events.append(None)

    problem = tarsel.Problem(200_000, 0, Flat())
    problem.add_option("print_level", 0)
    x0 = np.zeros(problem.n)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        for _ in range(50):
            events.clear()
            problem.solve(x0)
            if re.search("gt+g", "".join("t" if event is None else "g" for event in events)):
                return
        pytest.fail("no other thread ran between two callbacks")
    finally:
        done.set()
        ticker.join()
