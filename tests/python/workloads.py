"""One small job for each kind of solve, and a way to run code in a process of its own."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
from convex_support import Program
from known_problems import HS71
from nl_models import hs71_model

import tarsel


class QuickHs71:
    """The callbacks of `HS71`, with derivatives from its model, which are much cheaper."""

    def __init__(self):
        model = hs71_model()
        self.objective, self.gradient = model.objective, model.gradient
        self.constraints, self.jacobian = model.constraints, model.jacobian
        self.jacobianstructure = model.jacobian_structure
        self.hessianstructure = model.hessian_structure
        self.hessian = model.hessian


def grid_matrix(side):
    """The lower triangle of a definite matrix; from a side of 130 it is factored in parallel."""
    i = np.arange(side * side)
    rows, cols = np.r_[i, i[1:], i[side:]], np.r_[i, i[:-1], i[:-side]]
    return rows, cols, np.where(rows == cols, 4.5, -1.0)


def grid_qp(side=130):
    n = side * side
    return tarsel.QpProblem(n, np.ones(n), *grid_matrix(side), lb=-np.ones(n))


SMALL = Program(c=[1, -1, 1], P=np.eye(3), A=[[1, 1, 0]], b=[1], G=-np.eye(3), h=[1, 2, 3])


def sensitivity_step():
    solver = tarsel.Solver(HS71.problem())
    solver.solve(HS71.x0)
    return solver.parametric_step([1], [0.1])


def sparse_lu_solution():
    rows, cols, values = grid_matrix(10)
    lu = tarsel.SparseLU(100, rows, cols)
    lu.factor(values)
    return lu.solve(np.ones(100))


def model_batch():
    model = hs71_model()
    variants = [model.variant(g_l=[25 + k, 40]) for k in range(16)]
    return [x for x, _ in tarsel.solve_nlp_batch(variants)]


def callback_batch():
    return [x for x, _ in tarsel.solve_problem_batch([HS71.problem()] * 3, [HS71.x0] * 3)]


class Distance:
    """‖x − 1‖², with no Hessian of its own."""

    def objective(self, x):
        return float(np.sum((x - 1.0) ** 2))

    def gradient(self, x):
        return 2.0 * (x - 1.0)


def quasi_newton_sqp(n, approximation=None):
    """An SQP solve whose dense Hessian and subproblems grow with n²; damped BFGS unless
    `approximation` holds other options."""
    settings = approximation or {"sqp_hessian": "damped-bfgs"}
    problem = tarsel.Problem(n, 0, Distance())
    for name, value in {"algorithm": "active-set-sqp", **settings}.items():
        problem.add_option(name, value)
    return problem.solve(np.zeros(n))[0]


class CoupledDistance(Distance):
    """‖x − 1‖² + (Σx)²/n, whose Hessian 2I + 2·11ᵀ/n is dense."""

    def __init__(self, n):
        self.n = n

    def objective(self, x):
        return super().objective(x) + float(np.sum(x)) ** 2 / self.n

    def gradient(self, x):
        return super().gradient(x) + 2.0 * np.sum(x) / self.n

    def hessianstructure(self):
        return np.tril_indices(self.n)

    def hessian(self, x, multipliers, obj_factor):
        rows, cols = self.hessianstructure()
        return obj_factor * np.where(rows == cols, 2.0 + 2.0 / self.n, 2.0 / self.n)


def dense_interior_point(n):
    """An interior-point solve whose KKT matrix is dense."""
    problem = tarsel.Problem(n, 0, CoupledDistance(n))
    problem.add_option("print_level", 0)
    return problem.solve(np.zeros(n))[0]


class DenseRows(Distance):
    """‖x − 1‖² subject to J·x ≤ u for a dense J, each row of which cuts one unit away from the
    unconstrained minimum on one side or the other."""

    def __init__(self, n, m):
        self.J = np.random.default_rng(0).normal(size=(m, n))
        self.u = self.J.sum(axis=1) + np.where(np.arange(m) % 2, 1.0, -1.0)

    def constraints(self, x):
        return self.J @ x

    def jacobianstructure(self):
        return tuple(index.ravel() for index in np.indices(self.J.shape))

    def jacobian(self, x):
        return self.J.ravel()

    def hessianstructure(self):
        return (np.arange(self.J.shape[1]),) * 2

    def hessian(self, x, multipliers, obj_factor):
        return np.full(self.J.shape[1], 2.0 * obj_factor)


def dense_rows(n, m):
    """An interior-point solve with m dense linear rows and a diagonal Hessian."""
    rows, box = DenseRows(n, m), np.full(n, 10.0)
    problem = tarsel.Problem(n, m, rows, -box, box, np.full(m, -1e20), rows.u)
    problem.add_option("print_level", 0)
    return problem.solve(np.zeros(n))


def dense_qp(n, **bounds):
    """A QP whose P, and so the matrix that is factored, is dense; `bounds` go to `QpProblem`."""
    rows, cols = np.tril_indices(n)
    values = np.where(rows == cols, 2.0, 1.0 / n)
    return tarsel.solve_qp(tarsel.QpProblem(n, np.ones(n), rows, cols, values, **bounds))["x"]


JOBS = {
    "interior point": lambda: HS71.solve()[0],
    "sqp": lambda: HS71.solve(algorithm="active-set-sqp")[0],
    "sensitivity": sensitivity_step,
    "model batch": model_batch,
    "callback batch": callback_batch,
    "qp batch": lambda: [result["x"] for result in tarsel.solve_qp_batch([SMALL.qp()] * 16)],
    "parallel factorization": lambda: tarsel.solve_qp(grid_qp(), max_iter=1)["x"],
    "conic": lambda: tarsel.solve_socp(SMALL.qp(), [("exp", 3)])["x"],
    "sums of squares": lambda: tarsel.sos_minimize(1, [([4], 1), ([1], 1)])["lower_bound"],
    "sparse lu": sparse_lu_solution,
}


def all_results():
    """The answers of all jobs, in a form that compares bit for bit."""
    return {name: np.array(job()).tobytes() for name, job in JOBS.items()}


def run_alone(code):
    """Runs `code` after `from workloads import *` in a new interpreter and returns its output."""
    path = os.pathsep.join([str(Path(__file__).parent), str(Path(tarsel.__file__).parents[1])])
    done = subprocess.run(
        [sys.executable, "-c", "from workloads import *\n" + textwrap.dedent(code)],
        env=os.environ | {"PYTHONPATH": path, "OPENBLAS_NUM_THREADS": "1"},
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout.strip()
