"""Dense convex problems for the tests, and checks that use nothing of the solver."""

import itertools
from dataclasses import dataclass, field

import numpy as np

import tarsel


def triplets(matrix):
    rows, cols = np.nonzero(matrix)
    return rows, cols, matrix[rows, cols]


@dataclass
class Program:
    """minimize x'Px/2 + c'x subject to Ax = b, h - Gx in the cones, lb <= x <= ub."""

    c: object
    P: object = None
    A: object = ()
    b: object = ()
    G: object = ()
    h: object = ()
    lb: object = ()
    ub: object = ()
    cones: list = field(default_factory=list)

    def __post_init__(self):
        for name in ("c", "b", "h", "lb", "ub"):
            setattr(self, name, np.asarray(getattr(self, name), float))
        n = len(self.c)
        self.P = np.zeros((n, n)) if self.P is None else np.asarray(self.P, float)
        self.A = np.asarray(self.A, float).reshape(len(self.b), n)
        self.G = np.asarray(self.G, float).reshape(len(self.h), n)

    def qp(self):
        P, A, G = triplets(np.tril(self.P)), triplets(self.A), triplets(self.G)
        return tarsel.QpProblem(len(self.c), self.c, *P, *A, self.b, *G, self.h, self.lb, self.ub)

    def solve(self, **options):
        if self.cones:
            return tarsel.solve_socp(self.qp(), self.cones, **options)
        return tarsel.solve_qp(self.qp(), **options)

    def blocks(self, vector):
        start = 0
        for kind, value in self.cones or [("nonneg", len(self.h))]:
            yield kind, value, vector[start : (start := start + cone_rows(kind, value))]

    def holds(self, vector, tolerance, dual=False):
        """Whether the vector is within `tolerance` of the cone, or of its dual."""
        return all(in_cone(*block, tolerance, dual) for block in self.blocks(vector))

    def assert_solved_by(self, result):
        assert result["status"] == "optimal"
        tolerance = 1e-6
        x, y, z, z_lb, z_ub = (result[key] for key in ("x", "y", "z", "z_lb", "z_ub"))
        slack = self.h - self.G @ x
        gradient = self.P @ x + self.c + self.A.T @ y + self.G.T @ z - z_lb + z_ub
        np.testing.assert_allclose(gradient, 0, atol=tolerance)
        np.testing.assert_allclose(self.A @ x, self.b, atol=tolerance)
        assert self.holds(slack, tolerance) and self.holds(z, tolerance, dual=True)
        # A row that cannot bind, such as 0 <= inf, has the multiplier 0 and no part in the gap.
        assert abs(slack[z != 0] @ z[z != 0]) < tolerance
        for bounds, sign, multipliers in ((self.lb, 1, z_lb), (self.ub, -1, z_ub)):
            room = sign * (x - bounds) if len(bounds) else np.full(len(x), np.inf)
            assert room.min() > -tolerance and multipliers.min() >= 0
            assert multipliers @ np.minimum(room, 1e20) < tolerance
        np.testing.assert_allclose(result["obj"], x @ self.P @ x / 2 + self.c @ x, atol=1e-12)

    def relative_errors(self, result):
        """A QP's primal violation, dual residual and gap, each against the data it comes from, as
        the documentation states what "optimal" guarantees."""
        x, y, z, z_lb, z_ub = (result[key] for key in ("x", "y", "z", "z_lb", "z_ub"))
        n, unit = len(x), np.maximum(np.abs(x), 1)
        lb = self.lb if len(self.lb) else np.full(n, -np.inf)
        ub = self.ub if len(self.ub) else np.full(n, np.inf)
        lower, upper = lb > -1e20, ub < 1e20
        violations = [
            (np.abs(self.A @ x - self.b), np.maximum(np.abs(self.b), np.abs(self.A) @ unit)),
            (self.G @ x - self.h, np.maximum(np.abs(self.h), np.abs(self.G) @ unit)),
            ((lb - x)[lower], np.maximum(np.abs(lb), unit)[lower]),
            ((x - ub)[upper], np.maximum(np.abs(ub), unit)[upper]),
        ]
        primal = max((np.max(v / size, where=v > 0, initial=0) for v, size in violations))
        sigma = max(np.abs(self.c).max(initial=0), np.abs(self.P).max(initial=0)) or 1.0
        Px = self.P @ x
        gradient = Px + self.c + self.A.T @ y + self.G.T @ z - z_lb + z_ub
        dual = np.abs(gradient).max(initial=0) / max(sigma, np.abs(Px).max(initial=0))
        primal_objective = x @ Px / 2 + self.c @ x
        dual_objective = -x @ Px / 2 - self.b @ y - self.h @ z + lb[lower] @ z_lb[lower]
        dual_objective -= ub[upper] @ z_ub[upper]
        size = max(abs(primal_objective), abs(dual_objective), sigma)
        return primal, dual, abs(primal_objective - dual_objective) / size


def exact_solution(program):
    """The solution of a small QP whose P is positive definite, found by trying every set of
    active inequalities and bounds: the one whose KKT system gives a feasible x with multipliers
    of the right sign."""
    n = len(program.c)
    rows, rhs = list(program.G), list(program.h)
    for bounds, sign in ((program.lb, -1), (program.ub, 1)):
        for j, bound in enumerate(bounds):
            if abs(bound) < 1e20:
                rows.append(sign * np.eye(n)[j])
                rhs.append(sign * bound)
    rows, rhs = np.reshape(rows, (-1, n)), np.array(rhs)
    m = len(program.b)
    for count in range(min(len(rows), n) + 1):
        for active in map(list, itertools.combinations(range(len(rows)), count)):
            E = np.r_[program.A, rows[active]]
            K = np.block([[program.P, E.T], [E, np.zeros((len(E), len(E)))]])
            if np.linalg.matrix_rank(K) < len(K):
                continue
            solution = np.linalg.solve(K, np.r_[-program.c, program.b, rhs[active]])
            x = solution[:n]
            if (rows @ x - rhs).max(initial=0) < 1e-12 and solution[n + m :].min(initial=0) >= 0:
                return x
    raise ValueError("no active set gives the solution")


def cone_rows(kind, value):
    return {"exp": 3, "pow": 3, "psd": value * (value + 1) // 2}.get(kind, value)


def pack(matrix):
    cols, rows = np.triu_indices(len(matrix))
    return matrix[rows, cols] * np.where(rows == cols, 1, np.sqrt(2))


def unpack(vector, order):
    cols, rows = np.triu_indices(order)
    matrix = np.zeros((order, order))
    matrix[rows, cols] = matrix[cols, rows] = vector / np.where(rows == cols, 1, np.sqrt(2))
    return matrix


def in_cone(kind, value, v, tolerance, dual):
    if kind == "nonneg":
        return np.all(v >= -tolerance)
    if kind == "soc":
        return v[0] >= np.linalg.norm(v[1:]) - tolerance
    if kind == "psd":
        return np.linalg.eigvalsh(unpack(v, value))[0] >= -tolerance
    x, y, z = v + tolerance * np.array([-1 if kind == "exp" else 0, 1, 1])
    if kind == "pow":
        y, z = (y / value, z / (1 - value)) if dual else (y, z)
        return y >= 0 and z >= 0 and abs(x) <= y**value * z ** (1 - value)
    if dual:
        return x < 0 and z > 0 and y >= x * (1 - np.log(-x / z))
    return y > 0 and z > 0 and x <= y * np.log(z / y)
