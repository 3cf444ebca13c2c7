"""Fits a decay curve y = a·exp(−k·t) + c to noisy data, and asks how far to trust the fit.

The background c comes from a calibration. Holding a parameter by an equality constraint, a *pin*,
lets the solver say how the solution depends on it without solving again.
"""

import numpy as np

import tarsel

NOISE = 0.02
BACKGROUND = 0.3
t = np.linspace(0, 4, 40)
measured = 2 * np.exp(-1.3 * t) + BACKGROUND + np.random.default_rng(1).normal(0, NOISE, t.size)


class Fit:
    """Minimizes χ²/2 over x = (a, k, c). Constraint i is the parameter x[i] itself."""

    def residuals(self, x):
        """The weighted residuals and their Jacobian."""
        a, k, c = x
        decay = np.exp(-k * t)
        slopes = np.column_stack([decay, -a * t * decay, np.ones_like(t)])
        return (a * decay + c - measured) / NOISE, slopes / NOISE

    def objective(self, x):
        r, _ = self.residuals(x)
        return r @ r / 2

    def gradient(self, x):
        r, slopes = self.residuals(x)
        return r @ slopes

    def constraints(self, x):
        return x

    def jacobianstructure(self):
        return np.diag_indices(3)

    def jacobian(self, x):
        return np.ones(3)

    def hessianstructure(self):
        return np.tril_indices(3)

    def hessian(self, x, multipliers, obj_factor):
        r, slopes = self.residuals(x)
        total = slopes.T @ slopes
        total[1, :2] -= (r * t) @ slopes[:, :2]
        return obj_factor * total[self.hessianstructure()]


def problem(lower, upper):
    fit = tarsel.Problem(3, 3, Fit(), cl=lower, cu=upper)
    fit.add_option("print_level", 0)
    return fit


def with_background(c):
    return problem([0, 0, c], [np.inf, np.inf, c])


solver = tarsel.Solver(with_background(BACKGROUND))
estimate, info = solver.solve([1, 1, BACKGROUND])

# With a and k pinned at their estimates as well, −H⁻¹ over these two pins is their covariance.
_, info = problem(estimate, estimate).solve_with_sens(estimate, [0, 1], compute_reduced_hessian=True)
covariance = -np.linalg.inv(info["reduced_hessian"].reshape(2, 2))
for name, value, variance in zip("ak", estimate, covariance.diagonal()):
    print(f"{name} = {value:.4f} ± {np.sqrt(variance):.4f}")

# One back-solve predicts what an error in the calibration would do to the fit.
error = 0.005
predicted = estimate + solver.parametric_step([2], [error])
refitted, _ = with_background(BACKGROUND + error).solve(estimate)
print(f"with c larger by {error}: predicted {predicted.round(4)}, refitted {refitted.round(4)}")
