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

    def units(self):
        """The units of the variables that the data set, as the documentation states: each row
        and the objective brought to a largest entry in [1, 2) by a power of two, then the logs
        of the entries balanced by least squares over the rows and the columns, and the factor
        that this leaves free in each group of tied rows and columns settled by P, or else by the
        group's right-hand sides, each for its share per term, and bounds. Also the objective's
        typical term at x = units, the geometric mean of its nonzero terms."""
        n, m = len(self.c), len(self.b) + len(self.h)
        rows, rhs = np.vstack([self.A, self.G]), np.r_[self.b, self.h]

        def top(values):
            largest = np.abs(values).max(initial=0)
            return 2.0 ** (np.frexp(largest)[1] - 1) if largest > 0 else 1.0

        tops = np.array([top(row) for row in rows])
        with np.errstate(divide="ignore"):
            logs = np.log2(np.abs(rows) / tops[:, None])
            c_log = np.log2(np.abs(self.c) / top(np.r_[self.c, self.P.ravel()]))
            p_log = np.log2(np.abs(np.tril(self.P)) / top(np.r_[self.c, self.P.ravel()]))
        entries, pairs = np.isfinite(logs), np.argwhere(np.isfinite(p_log))
        # The least-squares balancing of the logs, its minimum-norm solution.
        equations, values = [], []
        for i, j in np.argwhere(entries):
            equations.append({i: 1, m + 1 + j: 1})
            values.append(-logs[i, j])
        for j in np.flatnonzero(np.isfinite(c_log)):
            equations.append({m: 1, m + 1 + j: 1})
            values.append(-c_log[j])
        for j, k in pairs:
            equation = {m: 1, m + 1 + j: 1}
            equation[m + 1 + k] = equation.get(m + 1 + k, 0) + 1
            equations.append(equation)
            values.append(-p_log[j, k])
        M = np.zeros((len(equations), m + 1 + n))
        for row_index, equation in enumerate(equations):
            for v, coefficient in equation.items():
                M[row_index, v] = coefficient
        theta = np.linalg.lstsq(M, np.array(values), rcond=None)[0] if equations else np.zeros(m + 1 + n)
        row, col = theta[:m], theta[m + 1 :].copy()
        # Groups: rows, the objective and the columns that entries tie together.
        group = list(range(m + 1 + n))

        def root(v):
            while group[v] != v:
                v = group[v]
            return v

        def join(a, b):
            group[root(a)] = root(b)

        for i, j in np.argwhere(entries):
            join(i, m + 1 + j)
        for j in np.flatnonzero(np.isfinite(c_log)):
            join(m, m + 1 + j)
        for j, k in pairs:
            join(m, m + 1 + j)
            join(m, m + 1 + k)
        curved = {root(m) for _ in pairs[:1]} if np.isfinite(c_log).any() else set()
        anchors = {}
        for i in range(m):
            if rhs[i] != 0 and np.isfinite(rhs[i]) and entries[i].any():
                share = abs(rhs[i]) / tops[i] / entries[i].sum()
                anchors.setdefault(root(i), []).append(np.log2(share) + row[i])
        for bounds in (self.lb, self.ub):
            for j, bound in enumerate(bounds):
                if bound != 0 and abs(bound) < 1e20:
                    anchors.setdefault(root(m + 1 + j), []).append(np.log2(abs(bound)) - col[j])
        for j in range(n):
            g = root(m + 1 + j)
            if g not in curved and g in anchors:
                col[j] += np.mean(anchors[g])
        unit = 2.0**col
        terms = np.r_[np.abs(self.c * unit), np.abs(np.tril(self.P) * np.outer(unit, unit)).ravel()]
        terms = terms[terms > 0]
        return unit, np.exp2(np.mean(np.log2(terms))) if len(terms) else 1.0

    def relative_errors(self, result, tol=1e-8):
        """A QP's primal violation, dual residual, gap and complementarity, each against the data
        it comes from, as the documentation states what "optimal" guarantees."""
        x, y, z, z_lb, z_ub = (result[key] for key in ("x", "y", "z", "z_lb", "z_ub"))
        n = len(x)
        unit, sigma = self.units()
        lb = self.lb if len(self.lb) else np.full(n, -np.inf)
        ub = self.ub if len(self.ub) else np.full(n, np.inf)
        lower, upper = lb > -1e20, ub < 1e20

        def row_size(M, rhs):
            own = np.where(M != 0, np.abs(x) / unit, 0).max(axis=1, initial=1)
            floor = np.abs(M * unit).max(axis=1, initial=0) * own
            return np.maximum.reduce([np.abs(rhs), np.abs(M * x).sum(axis=1), floor])

        at_x = np.maximum(np.abs(x), unit)
        violations = [
            (np.abs(self.A @ x - self.b), row_size(self.A, self.b)),
            (self.G @ x - self.h, row_size(self.G, self.h)),
            ((lb - x)[lower], np.maximum(np.abs(lb), at_x)[lower]),
            ((x - ub)[upper], np.maximum(np.abs(ub), at_x)[upper]),
        ]
        primal = max((np.max(v / size, where=v > 0, initial=0) for v, size in violations))
        Px, Aty, Gtz = self.P @ x, self.A.T @ y, self.G.T @ z
        z_lb, z_ub = np.where(lower, z_lb, 0), np.where(upper, z_ub, 0)
        gradient = Px + self.c + Aty + Gtz - z_lb + z_ub
        primal_objective = x @ Px / 2 + self.c @ x
        dual_objective = -x @ Px / 2 - self.b @ y - self.h @ z + lb[lower] @ z_lb[lower]
        dual_objective -= ub[upper] @ z_ub[upper]
        products = np.abs(z * (self.h - self.G @ x)).sum()
        products += np.abs(z_lb * np.where(lower, x - np.where(lower, lb, 0), 0)).sum()
        products += np.abs(z_ub * np.where(upper, np.where(upper, ub, 0) - x, 0)).sum()
        gap = abs(primal_objective - dual_objective)
        objective_terms = max(np.abs(self.c * x).sum(), abs(x @ Px))
        if objective_terms > 2 * max(gap, products) and objective_terms > tol * sigma:
            sigma = min(sigma, objective_terms)
        objective = max(abs(primal_objective), abs(dual_objective), sigma)
        floor = objective / np.maximum(np.abs(x), unit)
        own = np.abs(self.P) @ np.abs(x) + np.abs(self.A.T) @ np.abs(y) + np.abs(self.G.T) @ np.abs(z)
        terms = np.abs([self.c, own, z_lb, z_ub, floor]).max(axis=0)
        dual = np.max(np.abs(gradient) / terms, initial=0)
        multipliers = np.abs(z) @ np.maximum(np.abs(self.h), np.abs(self.G * x).sum(axis=1))
        multipliers += np.abs(z_lb) @ np.where(lower, np.maximum(np.abs(np.where(lower, lb, 0)), np.abs(x)), 0)
        multipliers += np.abs(z_ub) @ np.where(upper, np.maximum(np.abs(np.where(upper, ub, 0)), np.abs(x)), 0)
        return primal, dual, gap / objective, products / max(objective, objective_terms, multipliers)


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
