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
        return QpProblem(len(self.c), self.c, *P, *A, self.b, *G, self.h, self.lb, self.ub)

    def solve(self, **options):
        if self.cones:
            return solve_socp(self.qp(), self.cones, **options)
        return solve_qp(self.qp(), **options)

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
        """The measures by which a QP's answer is "optimal", as the documentation states them."""
        data = Data.of_program(self)
        return own_terms_errors(data, result, tol, unit=self.units()[0])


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


class Data:
    """A QP's data as triplets, as the caller gave them: duplicates add up, and an off-diagonal
    entry of P stands for itself and its mirror."""

    NAMES = ("n", "c", "p_rows", "p_cols", "p_vals", "a_rows", "a_cols", "a_vals", "b",
             "g_rows", "g_cols", "g_vals", "h", "lb", "ub")

    def __init__(self, n, c, P=((), (), ()), A=((), (), ()), b=(), G=((), (), ()), h=(), lb=(), ub=()):
        self.n = n
        self.c = np.asarray(c, float)
        self.P, self.A, self.G = (tuple(np.asarray(v, k) for v, k in zip(M, (int, int, float)))
                                  for M in (P, A, G))
        self.b, self.h = np.asarray(b, float), np.asarray(h, float)
        lb, ub = np.asarray(lb, float), np.asarray(ub, float)
        self.lb = lb if len(lb) else np.full(n, -np.inf)
        self.ub = ub if len(ub) else np.full(n, np.inf)

    @classmethod
    def of_arguments(cls, args, kwargs):
        given = {k: v for k, v in (dict(zip(cls.NAMES, args)) | kwargs).items() if v is not None}
        triplet = lambda name: tuple(given.get(f"{name}_{part}", ()) for part in ("rows", "cols", "vals"))
        return cls(given["n"], given["c"], triplet("p"), triplet("a"), given.get("b", ()),
                   triplet("g"), given.get("h", ()), given.get("lb", ()), given.get("ub", ()))

    @classmethod
    def of_program(cls, program):
        lower = np.tril(program.P)
        return cls(len(program.c), program.c, triplets(lower), triplets(program.A), program.b,
                   triplets(program.G), program.h, program.lb, program.ub)

    def with_cost(self, c):
        other = Data(self.n, c)
        other.__dict__.update({k: v for k, v in self.__dict__.items() if k != "c"})
        return other


def _times(M, v, size, transposed=False, absolute=False):
    rows, cols, vals = M
    rows, cols = (cols, rows) if transposed else (rows, cols)
    vals, v = (np.abs(vals), np.abs(v)) if absolute else (vals, v)
    return np.bincount(rows, weights=vals * v[cols], minlength=size)[:size] if len(vals) else np.zeros(size)


def _symmetric_times(P, x, absolute=False):
    rows, cols, vals = P
    off = rows != cols
    mirrored = (np.r_[rows, cols[off]], np.r_[cols, rows[off]], np.r_[vals, vals[off]])
    return _times(mirrored, x, len(x), absolute=absolute)


def _worst(miss, size):
    """miss/size, and 0 where nothing is missed."""
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(np.max(np.where(miss > 0, miss / size, 0), initial=0))


def own_terms_errors(data, result, tol=1e-8, unit=None):
    """The primal violation, dual residual, gap and complementarity of an answer, each against the
    terms it is made of at the answer's own point, computed here from the data alone: a row against
    the larger of Σ|a_ij·x_j| and |b_i|, a dual row, the gap and the products against sums of terms.
    A row or a bound whose datum is 0 and a dual row whose cost is 0 have a floor in the units of
    the variables `unit` where their terms lie below `tol` of it; without units they are left out."""
    x, y, z, z_lb, z_ub = (np.asarray(result[key], float) for key in ("x", "y", "z", "z_lb", "z_ub"))
    n = data.n
    lower, upper = data.lb > -1e20, data.ub < 1e20
    z_lb, z_ub = np.where(lower, z_lb, 0.0), np.where(upper, z_ub, 0.0)

    def sized(terms, datum, floor):
        if unit is None:
            return np.where(datum == 0, np.inf, terms)
        return np.where((datum == 0) & (terms < tol * floor), floor, terms)

    def row_floor(M, m):
        rows, cols, vals = M
        if unit is None or not len(vals):
            return np.zeros(m)
        largest, own = np.zeros(m), np.ones(m)
        np.maximum.at(largest, rows, np.abs(vals) * unit[cols])
        np.maximum.at(own, rows, np.where(vals != 0, np.abs(x[cols]) / unit[cols], 0))
        return largest * own

    m_eq, m_ineq = len(data.b), len(data.h)
    Ax, Gx = _times(data.A, x, m_eq), _times(data.G, x, m_ineq)
    with np.errstate(invalid="ignore"):
        primal = max(
            _worst(np.abs(Ax - data.b), sized(np.maximum(_times(data.A, x, m_eq, absolute=True), np.abs(data.b)),
                                              data.b, row_floor(data.A, m_eq))),
            _worst(Gx - data.h, sized(np.maximum(_times(data.G, x, m_ineq, absolute=True), np.abs(data.h)),
                                      data.h, row_floor(data.G, m_ineq))))
    at_x = np.abs(x) if unit is None else np.maximum(np.abs(x), unit)
    for bound, present, miss in ((data.lb, lower, data.lb - x), (data.ub, upper, x - data.ub)):
        bound = np.where(present, bound, 0.0)
        size = sized(np.maximum(np.abs(x), np.abs(bound)), bound, at_x)
        primal = max(primal, _worst(np.where(present, miss, 0), size))

    Px = _symmetric_times(data.P, x)
    quadratic = float(x @ Px)
    nonzero = z != 0
    gap_terms = float(np.abs(x) @ _symmetric_times(data.P, x, absolute=True))
    gap_terms += np.abs(data.c * x).sum() + np.abs(data.b * y).sum() + np.abs(data.h[nonzero] * z[nonzero]).sum()
    with np.errstate(invalid="ignore"):
        lower_terms = np.where(z_lb != 0, data.lb * z_lb, 0.0)
        upper_terms = np.where(z_ub != 0, data.ub * z_ub, 0.0)
    gap_terms += np.abs(lower_terms).sum() + np.abs(upper_terms).sum()
    primal_objective = quadratic / 2 + float(data.c @ x)
    dual_objective = -quadratic / 2 - float(data.b @ y) - float(data.h[nonzero] @ z[nonzero])
    dual_objective += float(lower_terms.sum() - upper_terms.sum())

    gradient = Px + data.c + _times(data.A, y, n, True) + _times(data.G, z, n, True) - z_lb + z_ub
    terms = np.abs(data.c) + _symmetric_times(data.P, x, absolute=True) + _times(data.A, y, n, True, True)
    terms += _times(data.G, z, n, True, True) + np.abs(z_lb) + np.abs(z_ub)
    with np.errstate(divide="ignore", invalid="ignore"):
        dual = _worst(np.abs(gradient), sized(terms, data.c, gap_terms / at_x))

    gap = _worst(np.array([abs(primal_objective - dual_objective)]), gap_terms)
    slack = np.where(nonzero, data.h - Gx, 0.0)
    products = np.abs(z * slack).sum() + np.abs(z_lb * np.where(lower, x - np.where(lower, data.lb, 0), 0)).sum()
    products += np.abs(z_ub * np.where(upper, np.where(upper, data.ub, 0) - x, 0)).sum()
    primal_terms = float(np.abs(x) @ _symmetric_times(data.P, x, absolute=True)) + np.abs(data.c * x).sum()
    complementarity = _worst(np.array([products]), primal_terms)
    return primal, dual, gap, complementarity


# The convex entries, each "optimal" answer held to its measures in the caller's data.
_DATA = {}


def QpProblem(*args, **kwargs):
    problem = tarsel.QpProblem(*args, **kwargs)
    _DATA[id(problem)] = (problem, Data.of_arguments(args, kwargs))
    return problem


def assert_own_terms_hold(data, result, tol=None):
    """An "optimal" answer inside its box, with every measure within `tol`, and its objective, and
    that of its last record, those of its own x."""
    if result["status"] != "optimal":
        return
    tol = 1e-8 if tol is None else tol
    x = np.asarray(result["x"], float)
    assert np.all(x[data.lb > -1e20] >= data.lb[data.lb > -1e20]), "x below a lower bound"
    assert np.all(x[data.ub < 1e20] <= data.ub[data.ub < 1e20]), "x above an upper bound"
    errors = own_terms_errors(data, result, tol)
    assert max(errors) < tol, f"optimal, but its measures (primal, dual, gap, products) are {errors}"
    objective = float(x @ _symmetric_times(data.P, x)) / 2 + float(data.c @ x)
    scale = float(np.abs(x) @ _symmetric_times(data.P, x, absolute=True) + np.abs(data.c * x).sum())
    assert abs(result["obj"] - objective) <= 1e-12 * scale, "obj is not the objective at x"
    if result["iterates"]:
        assert result["iterates"][-1]["objective"] == result["obj"], "the last record is another point"


def _check(problem, result, tol):
    entry = _DATA.get(id(problem))
    if entry is not None and entry[0] is problem:
        assert_own_terms_hold(entry[1], result, tol)
    return result


def solve_qp(problem, *args, **kwargs):
    return _check(problem, tarsel.solve_qp(problem, *args, **kwargs), kwargs.get("tol"))


def solve_socp(problem, cones, *args, **kwargs):
    result = tarsel.solve_socp(problem, cones, *args, **kwargs)
    if isinstance(cones, (list, tuple)) and all(
        isinstance(cone, (list, tuple)) and cone and cone[0] == "nonneg" for cone in cones
    ):
        _check(problem, result, kwargs.get("tol"))
    return result


def solve_qp_batch(problems, *args, **kwargs):
    results = tarsel.solve_qp_batch(problems, *args, **kwargs)
    for problem, result in zip(problems, results):
        _check(problem, result, kwargs.get("tol"))
    return results


def solve_qp_multi_rhs(problem, cs, *args, **kwargs):
    results = tarsel.solve_qp_multi_rhs(problem, cs, *args, **kwargs)
    entry = _DATA.get(id(problem))
    if entry is not None and entry[0] is problem:
        for c, result in zip(cs, results):
            assert_own_terms_hold(entry[1].with_cost(c), result, kwargs.get("tol"))
    return results


class QpFactorization:
    """`tarsel.QpFactorization`, its answers held to their measures."""

    def __init__(self, base, *args, **kwargs):
        self._factorization = tarsel.QpFactorization(base, *args, **kwargs)
        self._tol = dict(zip(("tol",), args)) | kwargs
        self._tol = self._tol.get("tol")

    def solve(self, problem, *args, **kwargs):
        return _check(problem, self._factorization.solve(problem, *args, **kwargs), self._tol)

    def __getattr__(self, name):
        return getattr(self._factorization, name)
