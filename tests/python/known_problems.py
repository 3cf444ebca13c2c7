"""Small nonlinear programs with known solutions, and an independent check of an answer.

A problem states only its functions. Derivatives come from running those on second-order dual
numbers, so they are exact and owe nothing to the library under test.
"""

import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass

import numpy as np

import tarsel

INF = math.inf


class Jet:
    """A value with its gradient and Hessian."""

    def __init__(self, value, gradient, hessian):
        self.value, self.gradient, self.hessian = value, gradient, hessian

    @staticmethod
    def variables(x):
        n = len(x)
        return [Jet(np.float64(v), unit, np.zeros((n, n))) for v, unit in zip(x, np.eye(n))]

    def through(self, value, slope, curvature):
        """The chain rule for a function of one variable."""
        outer = np.outer(self.gradient, self.gradient)
        return Jet(value, slope * self.gradient, slope * self.hessian + curvature * outer)

    def __add__(self, other):
        if not isinstance(other, Jet):
            return Jet(self.value + other, self.gradient, self.hessian)
        gradient, hessian = self.gradient + other.gradient, self.hessian + other.hessian
        return Jet(self.value + other.value, gradient, hessian)

    def __mul__(self, other):
        if not isinstance(other, Jet):
            return Jet(self.value * other, self.gradient * other, self.hessian * other)
        cross = np.outer(self.gradient, other.gradient)
        return Jet(
            self.value * other.value,
            self.value * other.gradient + other.value * self.gradient,
            self.value * other.hessian + other.value * self.hessian + cross + cross.T,
        )

    def __pow__(self, p):
        v = self.value
        return self.through(v**p, p * v ** (p - 1), p * (p - 1) * v ** (p - 2))

    def __neg__(self):
        return self * -1

    def __sub__(self, other):
        return self + -other

    def __rsub__(self, other):
        return -self + other

    __radd__ = __add__
    __rmul__ = __mul__


def log(x):
    if isinstance(x, Jet):
        return x.through(log(x.value), 1 / x.value, -1 / x.value**2)
    return math.log(x) if x > 0 else math.nan


class FirstOrder:
    """The callbacks of a problem without a Hessian, with a dense Jacobian."""

    def __init__(self, f, g, n, m):
        self.f, self.g, self.n, self.m = f, g, n, m

    def objective(self, x):
        return self.f(*x)

    def gradient(self, x):
        return self.f(*Jet.variables(x)).gradient

    def constraints(self, x):
        return self.g(*x)

    def jacobianstructure(self):
        return np.nonzero(np.ones((self.m, self.n)))

    def jacobian(self, x):
        return np.ravel([row.gradient for row in self.g(*Jet.variables(x))])


class SecondOrder(FirstOrder):
    def hessianstructure(self):
        return np.tril_indices(self.n)

    def hessian(self, x, multipliers, obj_factor):
        variables = Jet.variables(x)
        total = obj_factor * self.f(*variables).hessian
        for multiplier, row in zip(multipliers, self.g(*variables)):
            total = total + multiplier * row.hessian
        return total[self.hessianstructure()]


@dataclass(frozen=True)
class Known:
    """min f(x) subject to cl <= g(x) <= cu and lb <= x <= ub."""

    f: Callable
    x0: Sequence[float]
    x: Sequence[float] | None = None
    g: Callable = lambda *x: []
    cl: Sequence[float] = ()
    cu: Sequence[float] = ()
    lb: Sequence[float] | None = None
    ub: Sequence[float] | None = None
    mult_g: Sequence[float] | None = None

    def callbacks(self, hessian=True):
        return (SecondOrder if hessian else FirstOrder)(self.f, self.g, len(self.x0), len(self.cl))

    def problem(self, callbacks=None, hessian=True, **options):
        callbacks = callbacks or self.callbacks(hessian)
        n, m = len(self.x0), len(self.cl)
        problem = tarsel.Problem(n, m, callbacks, self.lb, self.ub, self.cl, self.cu)
        for name, value in {"print_level": 0, **options}.items():
            problem.add_option(name, value)
        return problem

    def solve(self, callbacks=None, hessian=True, **options):
        return self.problem(callbacks, hessian, **options).solve(self.x0)

    def assert_optimal(self, x, info, tol=1e-5):
        """Recomputes the optimality conditions, and compares with the known solution."""
        assert info["status"] in (0, 1), info["status_msg"]
        model, n = self.callbacks(), len(x)
        lb = np.array(self.lb or [-INF] * n, float)
        ub = np.array(self.ub or [INF] * n, float)
        g, y = np.array(model.constraints(x)), info["mult_g"]
        z = info["mult_x_U"] - info["mult_x_L"]
        size = max(1, abs(model.gradient(x)).max())

        stationarity = model.gradient(x) + y @ model.jacobian(x).reshape(-1, n) + z
        assert abs(stationarity[lb < ub]).max() <= tol * size
        for value, lower, upper, multiplier in ((x, lb, ub, z), (g, self.cl, self.cu, y)):
            assert np.all(value >= np.array(lower) - tol) and np.all(value <= np.array(upper) + tol)
            slack = np.where(multiplier > 0, upper - value, value - lower)
            assert np.all(np.minimum(slack, 1) * abs(multiplier) <= tol * size)

        np.testing.assert_allclose(info["g"], g, atol=1e-12)
        np.testing.assert_allclose(info["obj_val"], model.objective(x), atol=1e-12)
        np.testing.assert_allclose(x, self.x, atol=10 * tol)
        if self.mult_g is not None:
            np.testing.assert_allclose(y, self.mult_g, rtol=10 * tol, atol=10 * tol)


KNOWN = {
    "unconstrained": Known(
        f=lambda a, b: 100 * (b - a * a) ** 2 + (1 - a) ** 2, x0=[-1.2, 1], x=[1, 1]
    ),
    "bounds": Known(
        f=lambda a, b, c: (a - 3) ** 2 + (b + 1) ** 2 + (c - 0.5) ** 2,
        lb=[-INF, 0, 0], ub=[2, INF, 1], x0=[0, 5, 9], x=[2, 0, 0.5],
    ),
    "equality": Known(
        f=lambda a, b: a + b, g=lambda a, b: [a * a + b * b], cl=[2], cu=[2],
        x0=[-0.5, -2], x=[-1, -1], mult_g=[0.5],
    ),
    "duplicated equality": Known(
        f=lambda a, b: a * a + b * b, g=lambda a, b: [a + b, a + b], cl=[2, 2], cu=[2, 2],
        x0=[3, 0], x=[1, 1],
    ),
    "ranges": Known(
        f=lambda a, b: (a - 3) ** 2 + (b - 1) ** 2,
        g=lambda a, b: [a + b, b - a, a * b], cl=[0, -1, -INF], cu=[2, 4, INF],
        x0=[0, 0], x=[1.5, 0.5], mult_g=[2, -1, 0],
    ),
    "fixed variable": Known(
        f=lambda a, b, c: a * a + a * b + c * c, g=lambda a, b, c: [a + b + c], cl=[5], cu=[INF],
        lb=[-INF, 2, -INF], ub=[INF, 2, INF], x0=[0, 0, 0], x=[1, 2, 2], mult_g=[-4],
    ),
    "bad scaling": Known(
        f=lambda a, b: 1e6 * (a * a + b * b), g=lambda a, b: [1e4 * (a + b)], cl=[2e4], cu=[2e4],
        x0=[5, -1], x=[1, 1], mult_g=[-200],
    ),
    "steep start": Known(f=lambda a: (a - 1) ** 4 + (a - 1) ** 2, x0=[1e4], x=[1]),
    "first step into NaN": Known(f=lambda a: a - log(a), x0=[10], x=[1]),
    "curved constraint": Known(
        f=lambda a, b: 2 * (a * a + b * b - 1) - a, g=lambda a, b: [a * a + b * b], cl=[1], cu=[1],
        x0=[math.cos(0.3), math.sin(0.3)], x=[1, 0], mult_g=[-1.5],
    ),
    "hs71": Known(
        f=lambda a, b, c, d: a * d * (a + b + c) + c,
        g=lambda a, b, c, d: [a * b * c * d, a * a + b * b + c * c + d * d],
        cl=[25, 40], cu=[INF, 40], lb=[1] * 4, ub=[5] * 4, x0=[1, 5, 5, 1],
        x=[1, 4.74299964, 3.82114998, 1.37940829], mult_g=[-0.55229366, 0.16146856],
    ),
}  # fmt: skip

HS71 = KNOWN["hs71"]
