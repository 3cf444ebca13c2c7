"""Solves that get nowhere without the restoration phase, and those that it proves infeasible."""

import re
import resource
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest
from known_problems import INF, Known, SecondOrder

import tarsel

# From these starting points the linearized constraints contradict the bounds or each other.
STUCK = {
    "steps cut by bounds": Known(
        f=lambda a, b, c: a * a, g=lambda a, b, c: [a * a - b, a - c], cl=[-1, 1], cu=[-1, 1],
        lb=[-INF, 0, 0], x0=[-3, 1, 1], x=[1, 2, 0],
    ),
    "steps cut by inequalities": Known(
        f=lambda a: a + 0, g=lambda a: [a * a, a + 0], cl=[1, 0.5], cu=[INF, INF], x0=[-0.4], x=[1],
    ),
    "square system": Known(
        f=lambda a, b: a * 0, g=lambda a, b: [a * a + b * b, a * b], cl=[5, 2], cu=[5, 2],
        lb=[1.9, 0], x0=[2, 30], x=[2, 1],
    ),
}  # fmt: skip

INFEASIBLE = {
    "imaginary circle": Known(
        f=lambda a, b: a + b, g=lambda a, b: [a * a + b * b + 1], cl=[0], cu=[0], x0=[1, 2]
    ),
    "disc and half-plane": Known(
        f=lambda a, b: a * a + b, g=lambda a, b: [a * a + b * b, a + b], cl=[-INF, 3], cu=[1, INF],
        x0=[0, 0],
    ),
}  # fmt: skip

every_method = pytest.mark.parametrize(
    "options",
    [{}, {"hessian": False}, {"mu_strategy": "adaptive"}],
    ids=["exact", "limited-memory", "adaptive"],
)


def table_rows(text):
    """The iteration numbers of a table, each with its phase mark."""
    return [(int(number), mark) for number, mark in re.findall(r"^ *(\d+)([r ])", text, re.M)]


@every_method
@pytest.mark.parametrize("name", STUCK)
def test_restoration_leads_on_to_the_solution(name, options, capfd):
    STUCK[name].assert_optimal(*STUCK[name].solve(print_level=5, **options))

    rows = table_rows(capfd.readouterr().out)
    assert any(mark == "r" for _, mark in rows)
    for (before, mark_before), (number, mark) in zip(rows, rows[1:]):
        back_from_restoration = (mark_before, mark) == ("r", " ")
        assert number == before + (0 if back_from_restoration else 1)


@every_method
@pytest.mark.parametrize("name", INFEASIBLE)
def test_an_infeasible_problem_is_reported_in_silence(name, options, capfd):
    _, info = INFEASIBLE[name].solve(**options)
    assert info["status"] == 2
    assert capfd.readouterr().out == ""


def user_time():
    return resource.getrusage(resource.RUSAGE_SELF).ru_utime


class SlowToRestore(SecondOrder):
    """Spends `seconds` of user CPU time, and so of wall-clock time, in the first Hessian of a
    restoration run."""

    def __init__(self, known, seconds):
        super().__init__(known.f, known.g, len(known.x0), len(known.cl))
        self.seconds, self.stalled = seconds, False

    def hessian(self, x, multipliers, obj_factor):
        # The restoration problem leaves the objective out of its Hessian.
        if obj_factor == 0 and not self.stalled:
            self.stalled = True
            cpu, wall = user_time(), time.perf_counter()
            while min(user_time() - cpu, time.perf_counter() - wall) < self.seconds:
                sum(range(10_000))
        return super().hessian(x, multipliers, obj_factor)


@pytest.mark.parametrize("limit, status", [("max_cpu_time", -4), ("max_wall_time", -5)])
@pytest.mark.parametrize("name", INFEASIBLE)
def test_time_limits_hold_inside_restoration(name, limit, status):
    known = INFEASIBLE[name]
    callbacks = SlowToRestore(known, 0.2)
    _, info = known.solve(callbacks, **{limit: 0.2})
    assert callbacks.stalled
    assert info["status"] == status, info["status_msg"]


class LongStuckProblem:
    """The first of the stuck problems, with further variables that are best left at 1."""

    def objective(self, x):
        return x[0] ** 2 + 0.5 * np.sum((x[3:] - 1) ** 2)

    def gradient(self, x):
        return np.r_[2 * x[0], 0, 0, x[3:] - 1]

    def constraints(self, x):
        return [x[0] ** 2 - x[1], x[0] - x[2]]

    def jacobianstructure(self):
        return [0, 0, 1, 1], [0, 1, 0, 2]

    def jacobian(self, x):
        return [2 * x[0], -1, 1, -1]


def solve_long_problem(n):
    short = STUCK["steps cut by bounds"]
    lb = np.r_[short.lb, np.full(n - 3, -INF)]
    problem = tarsel.Problem(n, 2, LongStuckProblem(), lb, None, short.cl, short.cu)
    x, _ = problem.solve(np.r_[short.x0, np.ones(n - 3)])
    np.testing.assert_allclose(x, np.r_[short.x, np.ones(n - 3)], atol=1e-5)


@pytest.mark.measures_memory
def test_limited_memory_restoration_takes_linear_memory():
    script = f"""
import sys
sys.path.append({str(Path(__file__).parent)!r})
import test_restoration
test_restoration.solve_long_problem(100_000)
print(open("/proc/self/status").read())
"""
    output = subprocess.check_output([sys.executable, "-c", script], text=True)
    assert any(mark == "r" for _, mark in table_rows(output))
    assert int(re.search(r"VmHWM:\s*(\d+) kB", output)[1]) < 300_000
