"""A nonlinear program stated by callbacks: problem 71 of Hock and Schittkowski.

    minimize    x0·x3·(x0 + x1 + x2) + x2
    subject to  x0·x1·x2·x3 ≥ 25,   x0² + x1² + x2² + x3² = 40,   1 ≤ x ≤ 5
"""

import numpy as np

import tarsel


class Model:
    def objective(self, x):
        return x[0] * x[3] * x[:3].sum() + x[2]

    def gradient(self, x):
        total = x[:3].sum()
        return [x[3] * (x[0] + total), x[0] * x[3], x[0] * x[3] + 1, x[0] * total]

    def constraints(self, x):
        return [x.prod(), x @ x]

    def jacobianstructure(self):
        return np.nonzero(np.ones((2, 4)))

    def jacobian(self, x):
        return np.concatenate([x.prod() / x, 2 * x])

    # Without these two methods the solver approximates the Hessian.
    def hessianstructure(self):
        return np.tril_indices(4)

    def hessian(self, x, multipliers, obj_factor):
        objective = np.zeros((4, 4))
        objective[:, 0] = 2 * x[3], x[3], x[3], x[0] + x[:3].sum()
        objective[3, 1:3] = x[0]
        product = x.prod() / np.outer(x, x) * (1 - np.eye(4))
        total = obj_factor * objective + multipliers[0] * product + multipliers[1] * 2 * np.eye(4)
        return total[self.hessianstructure()]


problem = tarsel.Problem(4, 2, Model(), lb=[1] * 4, ub=[5] * 4, cl=[25, 40], cu=[np.inf, 40])
x, info = problem.solve([1, 5, 5, 1])

print(f"\n{info['status_msg']} after {info['iter_count']} iterations")
print("x =", x.round(6), " objective =", round(info["obj_val"], 6))
print("constraint multipliers =", info["mult_g"].round(6))
