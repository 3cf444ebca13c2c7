"""Hostile arguments and callbacks, leaks and memory limits."""

import contextlib
import ctypes
import gc
import math
import sys

import numpy as np
import pytest
from known_problems import HS71
from nl_models import hs71_model
from workloads import SMALL, QuickHs71, run_alone

import tarsel

NUMBERS = [math.nan, math.inf, -math.inf, 1e308, 5e-324, 0, -1, 2**31, 2**63, 2**64 - 1, 10**400]
RUBBISH = [None, "ab", "\ud800", b"ab", object(), {}, [], [[]], 1j, np.ones((2, 2)), np.array(1.0)]
MODEL, QP = hs71_model(), SMALL.qp()
SQP = {"algorithm": "active-set-sqp"}


def emptied_while_read(values):
    class Item:
        def __index__(self):
            items.clear()
            return 1

    items = [Item() for _ in values]
    return items


def layouts(values):
    """The same numbers as strided, reversed, byte-swapped and read-only unaligned arrays."""
    array = np.array(values)
    yield np.repeat(array, 2)[::2]
    yield array[::-1].copy()[::-1]
    yield array.astype(array.dtype.newbyteorder())
    yield np.frombuffer(b"\0" + array.tobytes(), array.dtype, offset=1)


def is_vector(value):
    return isinstance(value, (list, np.ndarray)) and isinstance(value[0], (int, float))


def spoiled(value):
    """Versions of a valid argument in which the whole, or one part at any depth, is wrong."""
    yield from NUMBERS + RUBBISH
    if isinstance(value, dict):
        yield from (value | {key: bad} for key in value for bad in spoiled(value[key]))
    elif isinstance(value, np.ndarray):
        yield from (value[1:], value * math.nan, value * math.inf, *layouts(value))
    elif isinstance(value, (list, tuple)):
        yield from (value[1:], value + value, emptied_while_read(value))
        yield from (value[:-1] + type(value)([bad]) for bad in spoiled(value[-1]))


def solve(x0=HS71.x0, lb=HS71.lb, cl=HS71.cl, options={}, scaling=1.0, callbacks=None, **start):
    problem = tarsel.Problem(4, 2, callbacks or QuickHs71(), lb, HS71.ub, cl, HS71.cu)
    problem.set_problem_scaling(scaling)
    for name, value in {"print_level": 0, "max_iter": 30, "sqp_max_iter": 30, **options}.items():
        problem.add_option(name, value)
    return problem.solve(x0, **start)


def ask_solver(pins, deltas, rhs, n_rhs):
    solver = tarsel.Solver(HS71.problem(QuickHs71()))
    solver.solve(HS71.x0)
    solver.reduced_hessian(pins)
    solver.kkt_solve_many(rhs, n_rhs)
    return solver.parametric_step(pins, deltas)


def ask_qp(pins, deltas, rank_tol, **arguments):
    sensitivity = tarsel.QpSensitivity(**arguments)
    sensitivity.reduced_hessian(rank_tol)
    return sensitivity.parametric_step(pins, deltas)


def lu_solve(lu, values, b):
    lu.factor(values)
    return lu.solve(b)


def qp_roads(**data):
    qp = tarsel.QpProblem(**data)
    cones = [("soc", 3), ("exp", 3), ("psd", 2)]
    conic = [tarsel.solve_socp(qp, [cone], max_iter=30) for cone in cones]
    return [tarsel.solve_qp(qp, max_iter=30), *conic]


WARM_QP = {"x": [0.0, 1, 0], "y": [1.0], "z": [1.0] * 3}
WARM_NLP = (HS71.x0, {"mu": 0.1, "mult_g": [0, 0], "mult_x_L": [1] * 4, "mult_x_U": [1] * 4})
LIMITS = {"tol": 1e-8, "max_iter": 30}

# Each entry is a function and arguments with which it succeeds.
CALLS = {
    "Problem": (tarsel.Problem, dict(n=1, m=1, problem_obj=None, lb=[0], cl=[0], cu=[1])),
    "interior point": (
        lambda **given: solve(
            **given, options={"warm_start_init_point": "yes", "nlp_scaling_method": "user-scaling"}
        ),
        dict(x0=HS71.x0, lb=HS71.lb, cl=HS71.cl, scaling=1.0, lagrange=[1, 1], zl=[1] * 4),
    ),
    "sqp": (
        lambda **given: solve(**given, options=SQP),
        dict(x0=HS71.x0, cl=HS71.cl, lagrange=[0, 0], working_set=([1, 0, 0, 0], [1, 3])),
    ),
    "solve_with_sens": (
        HS71.problem(QuickHs71()).solve_with_sens,
        dict(x0=HS71.x0, pin_constraint_indices=[1], deltas=[1], rh_eigendecomp=True, obj_scal=1),
    ),
    "Solver": (ask_solver, dict(pins=[1], deltas=[0.1], rhs=[1.0] * 16, n_rhs=1)),
    "NlProblem": (MODEL.hessian, dict(x=HS71.x0, lam=np.ones(2), obj_factor=1.0)),
    "solve_nlp_batch": (
        tarsel.solve_nlp_batch,
        dict(problems=[MODEL], options={"max_iter": 30, "mu_max": 1e5}, warms=[WARM_NLP]),
    ),
    "solve_problem_batch": (
        tarsel.solve_problem_batch,
        dict(problems=[HS71.problem(max_iter=30)], x0s=[HS71.x0], parallel=True),
    ),
    "classify_working_set": (
        tarsel.classify_working_set,
        dict.fromkeys(["x", "x_l", "x_u", "g", "g_l", "g_u", "lambda_g", "z_l", "z_u"], [1.0])
        | dict(m_eq=1, mult_tol=1e-8),
    ),
    "SparseLU": (
        lambda values, b, **pattern: lu_solve(tarsel.SparseLU(**pattern), values, b),
        dict(n=2, rows=[0, 1], cols=[0, 1], values=np.ones(2), b=np.ones(2)),
    ),
    "DenseLU": (
        lambda n, values, b: lu_solve(tarsel.DenseLU(n), values, b),
        dict(n=2, values=np.arange(4.0), b=np.ones(2)),
    ),
    "QpProblem": (
        qp_roads,
        dict(n=2, c=[1, -1], p_rows=[0, 1], p_cols=[0, 1], p_vals=[1, 1], lb=[-5, -5])
        | dict(a_rows=[0], a_cols=[0], a_vals=[1], b=[1])
        | dict(g_rows=[0, 2], g_cols=[0, 1], g_vals=[-1, -1], h=[1, 2, 3]),
    ),
    "solve_qp": (tarsel.solve_qp, dict(prob=QP, warm_start=WARM_QP, **LIMITS)),
    "solve_socp": (tarsel.solve_socp, dict(prob=QP, cones=[("pow", 0.3)], **LIMITS)),
    "solve_qp_batch": (tarsel.solve_qp_batch, dict(probs=[QP], warm_starts=[WARM_QP], **LIMITS)),
    "solve_qp_multi_rhs": (tarsel.solve_qp_multi_rhs, dict(base=QP, cs=[[1, 1, 1]], **LIMITS)),
    "QpFactorization": (tarsel.QpFactorization(QP).solve, dict(prob=QP, warm_start=WARM_QP)),
    "QpSensitivity": (ask_qp, dict(prob=QP, active_tol=1e-7, rank_tol=1e-9, pins=[0], deltas=[1])),
    "sos_minimize": (
        tarsel.sos_minimize,
        dict(n_vars=1, objective=[([2], 1), ([1], 1)], inequalities=[[([1], 1)]], order=1),
    ),
}


def assert_no_false_success(result):
    if isinstance(result, list):
        for item in result:
            assert_no_false_success(item)
    elif isinstance(result, dict) and result["status"].startswith("optimal"):
        assert all(np.isfinite(result.get(key, 0)).all() for key in ("x", "z", "lower_bound"))
    elif isinstance(result, tuple) and isinstance(result[1], dict) and result[1]["status"] == 0:
        assert np.isfinite([*result[0], *result[1]["mult_g"], result[1]["obj_val"]]).all()


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("name", CALLS)
def test_a_spoiled_argument_gives_an_error_or_an_honest_status_and_does_no_harm(name):
    function, arguments = CALLS[name]
    before = function(**arguments)
    for key, value in arguments.items():
        for bad in spoiled(value):
            try:
                assert_no_false_success(function(**arguments | {key: bad}))
            except (TypeError, ValueError, OverflowError, RuntimeError) as error:
                assert type(error).__name__ != "InternalError", (key, bad)
    if name != "Problem":
        assert outline(function(**arguments)) == outline(before)


def outline(result):
    """The numbers of a result, without its timings."""
    if isinstance(result, list):
        return [outline(item) for item in result]
    if isinstance(result, dict):
        return outline(result.get("x", result.get("lower_bound")))
    return np.array(result[0] if isinstance(result, tuple) else result).tolist()


@pytest.mark.parametrize("name", ["sqp", "Solver", "QpProblem", "classify_working_set"])
def test_the_layout_of_an_array_does_not_matter(name):
    function, arguments = CALLS[name]
    expected = outline(function(**arguments))
    for key, value in arguments.items():
        for array in layouts(value) if is_vector(value) else ():
            assert outline(function(**arguments | {key: array})) == expected, key


# Calls with an integer beyond the range of one argument, and the name of that argument.
OUT_OF_RANGE = [
    (lambda: tarsel.QpProblem(n=-1, c=[]), "n"),
    (lambda: tarsel.solve_qp(QP, max_iter=-1), "max_iter"),
    (lambda: tarsel.solve_qp_batch([QP], max_iter=2**64), "max_iter"),
    (lambda: tarsel.SparseLU(-1, [], []), "n"),
    (lambda: tarsel.DenseLU(-1), "n"),
    (lambda: tarsel.sos_minimize(1, [((2,), 1.0)], order=-1), "order"),
    (lambda: tarsel.Solver(tarsel.Problem(1, 0, None)).kkt_solve_many([], -1), "n_rhs"),
    (lambda: tarsel.classify_working_set(*[[0.0]] * 9, m_eq=-1), "m_eq"),
    (lambda: tarsel.QpSensitivity(QP).parametric_step([-1], [1.0]), "pin_constraint_indices"),
    (lambda: tarsel.Problem(2**70, 0, None), "n"),
    (lambda: tarsel.Problem(0, -(2**70), None), "m"),
]


@pytest.mark.parametrize("call, name", OUT_OF_RANGE)
def test_an_integer_out_of_range_is_a_bad_value_of_its_argument(call, name):
    reason = r"expected (a non-negative integer|an integer of at (most|least) -?\d+)"
    with pytest.raises(ValueError, match=f"^argument '{name}': {reason}$"):
        call()


def failing_at(method, call, answer):
    """Callbacks of which one gives `answer(its true result)` at one of its calls."""
    callbacks = QuickHs71()
    true_method, calls = getattr(callbacks, method), iter(range(sys.maxsize))

    def wrapper(*arguments):
        result = true_method(*arguments)
        return answer(result) if next(calls) == call else result

    setattr(callbacks, method, wrapper)
    return callbacks


@pytest.mark.parametrize("method", ["objective", "gradient", "constraints", "jacobian", "hessian"])
@pytest.mark.parametrize(
    "options", [{}, SQP, {"mu_strategy": "adaptive", "hessian_approximation": "limited-memory"}]
)
def test_a_callback_that_fails_once_never_leads_to_a_wrong_solution(method, options):
    answers = [lambda r: r.missing, lambda r: "ab", lambda r: r * math.nan, lambda r: r - math.inf]
    for call in range(12):
        for answer in answers:
            x, info = solve(callbacks=failing_at(method, call, answer), options=options)
            if info["status"] == 0:
                np.testing.assert_allclose(x, HS71.x, atol=1e-4)


def test_a_line_search_ends_however_slowly_it_backtracks():
    callbacks = QuickHs71()
    values = iter([16.0])
    callbacks.objective = lambda x: next(values, math.nan)
    _, info = solve(callbacks=callbacks, options=SQP | {"sqp_bt_reduction": 1 - 1e-16})
    assert info["status_msg"] == "Search_Direction_Becomes_Too_Small"


def test_a_callback_may_drop_the_last_reference_to_what_is_running():
    callbacks = QuickHs71()
    owners = [tarsel.Solver(HS71.problem(callbacks))]
    callbacks.intermediate = lambda **_: owners.clear()
    HS71.assert_optimal(*owners[0].solve(HS71.x0))

    owners.append(HS71.problem(callbacks))
    HS71.assert_optimal(*tarsel.solve_problem_batch(owners, [HS71.x0])[0])


def test_a_long_chain_of_problems_is_released_without_recursion():
    run_alone("""
        import weakref
        link = HS71.callbacks()
        first = weakref.ref(link)
        for _ in range(200_000):
            link = tarsel.Problem(0, 0, link)
        del link
        assert first() is None
    """)


def allocated_bytes():
    """What the C library has handed out and not got back."""

    class Totals(ctypes.Structure):
        _fields_ = [("counts", ctypes.c_size_t * 10)]

    report = getattr(ctypes.CDLL(None), "mallinfo2", None) or pytest.skip("needs the GNU C library")
    report.restype = Totals
    _, _, _, _, mapped, _, _, in_heaps, _, _ = report().counts
    return mapped + in_heaps


@pytest.mark.measures_memory
@pytest.mark.parametrize("name", CALLS)
def test_calls_leave_memory_and_references_as_they_were(name):
    function, arguments = CALLS[name]
    *_, last = arguments
    watched = [value for value in arguments.values() if not (value is None or np.isscalar(value))]

    def usage_after(rounds):
        for _ in range(rounds):
            function(**arguments)
            with contextlib.suppress(TypeError, ValueError):
                function(**arguments | {last: "ab"})
        gc.collect()
        references = [sys.getrefcount(value) for value in watched]
        return references, sys.getallocatedblocks(), allocated_bytes()

    rounds = 300
    references, blocks, allocated = usage_after(rounds // 3)
    after = usage_after(rounds)
    assert after[0] == references
    assert after[1] - blocks < rounds
    assert after[2] - allocated < 32 * rounds


@pytest.mark.measures_memory
@pytest.mark.parametrize("job", ["model batch", "parallel factorization"])
@pytest.mark.parametrize("megabytes", [2, 16, 40, 300])
def test_a_memory_limit_gives_an_error_or_the_right_answer(job, megabytes):
    run_alone(f"""
        import resource
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        unlimited = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (used + {megabytes} * 2**20, unlimited[1]))
        try:
            limited = JOBS["{job}"]()
        except MemoryError:
            limited = None
        resource.setrlimit(resource.RLIMIT_AS, unlimited)
        expected = JOBS["{job}"]()
        assert limited is None or np.array_equal(limited, expected)
    """)


@pytest.mark.measures_memory
@pytest.mark.parametrize(
    ("job", "megabytes", "message"),
    [
        ("quasi_newton_sqp(4000)", 32, "not enough memory for the dense Hessian of 4000 variables"),
        (
            "quasi_newton_sqp(1000)",
            24,
            "not enough memory for the QP subproblem of 1000 variables, 0 constraints and 500500 "
            "Hessian entries",
        ),
        (
            'quasi_newton_sqp(4000, {"hessian_approximation": "limited-memory"})',
            32,
            "not enough memory for the dense Hessian of 4000 variables",
        ),
        (
            "dense_interior_point(1500)",
            120,
            "not enough memory for the factorization of the KKT matrix of order 1500 with 1125750 "
            "nonzeros",
        ),
        (
            "dense_qp(1000)",
            80,
            "not enough memory for the factorization of the KKT matrix of order 1000 with 500500 "
            "nonzeros",
        ),
        (
            "dense_interior_point(1500)",
            62,
            "not enough memory for the structure of the KKT matrix of order 1500 with 1127250 "
            "entries",
        ),
        (
            "dense_qp(1500)",
            140,
            "not enough memory for the structure of the KKT matrix of order 1500 with 1125750 "
            "entries",
        ),
        (
            "dense_rows(900, 1100)",
            181,
            "not enough memory for the structure of the KKT matrix of order 3100 with 995100 entries",
        ),
        (
            "dense_qp(1500)",
            86,
            "not enough memory for the structure of the matrix P of order 1500 with 1125750 entries",
        ),
        (
            "dense_qp(1000, lb=-np.ones(1000))",
            64,
            "not enough memory for the structure of the condensed matrix of order 1000 with 500500 "
            "entries",
        ),
        (
            "dense_qp(1000, lb=-np.ones(1000))",
            88,
            "not enough memory for the factorization of the condensed matrix of order 1000 with "
            "500500 nonzeros",
        ),
        (
            'JOBS["parallel factorization"]()',
            4,
            "not enough memory for the structure of the matrix P of order 16900 with 50569 entries",
        ),
    ],
)
def test_running_out_of_memory_raises_memory_error_that_says_what(job, megabytes, message):
    shown = run_alone(f"""
        import resource
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        hard = resource.getrlimit(resource.RLIMIT_AS)[1]
        resource.setrlimit(resource.RLIMIT_AS, (used + {megabytes} * 2**20, hard))
        try:
            {job}
        except MemoryError as error:
            print(f"MemoryError: {{error}}")
    """)
    assert shown == f"MemoryError: {message}"


@pytest.mark.measures_memory
def test_dense_rows_solve_in_the_memory_of_a_laptop():
    # The KKT matrix of order 3100 has a million entries, and its dense factor takes 40 MB.
    shown = run_alone("""
        import resource
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        hard = resource.getrlimit(resource.RLIMIT_AS)[1]
        resource.setrlimit(resource.RLIMIT_AS, (used + 400 * 2**20, hard))
        x, info = dense_rows(900, 1100)
        print(info["status"])
    """)
    assert shown == "0"
