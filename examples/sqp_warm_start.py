"""Track a moving optimum: solve once by the interior-point method, then follow it with SQP.

The problem is to find the point nearest to a target within the unit disc and above x1 = 0.3.
Each SQP solve starts from the point, the multipliers and the working set of the one before.
"""

import numpy as np

import tarsel


class NearestPoint:
    target = np.array([2.0, 0.0])

    def objective(self, x):
        return (x - self.target) @ (x - self.target)

    def gradient(self, x):
        return 2 * (x - self.target)

    def constraints(self, x):
        return [x @ x]

    def jacobianstructure(self):
        return [0, 0], [0, 1]

    def jacobian(self, x):
        return 2 * x

    def hessianstructure(self):
        return [0, 1], [0, 1]

    def hessian(self, x, multipliers, obj_factor):
        return [2 * (obj_factor + multipliers[0])] * 2


def multipliers(info: dict) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    return info["mult_g"], info["mult_x_L"], info["mult_x_U"]


model = NearestPoint()
lb, ub, cl, cu = [-np.inf, 0.3], [np.inf, np.inf], [-np.inf], [1.0]
problem = tarsel.Problem(2, 1, model, lb, ub, cl, cu)
problem.add_option("print_level", 0)

x, info = problem.solve([0.0, 0.5])
print(f"interior point: {info['iter_count']} iterations, x = {x.round(4)}")
working_set = tarsel.classify_working_set(x, lb, ub, info["g"], cl, cu, *multipliers(info), m_eq=0)

problem.add_option("algorithm", "active-set-sqp")
for height in (0.25, 0.5, 0.75, 1.0):
    model.target = np.array([2.0, height])
    x, info = problem.solve(x, *multipliers(info), working_set=working_set)
    working_set = info["working_set"]
    print(
        f"target {model.target}: {info['status_msg']} after {info['iter_count']} SQP iterations,"
        f" x = {x.round(4)}, bound codes {working_set[0]}, row codes {working_set[1]}"
    )
