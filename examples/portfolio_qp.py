"""A quadratic program: the least risky portfolio with a given return, and what more return costs."""

import numpy as np

import tarsel

covariance = np.array([[0.090, 0.012, 0.006], [0.012, 0.040, 0.004], [0.006, 0.004, 0.010]])
returns = np.array([0.12, 0.08, 0.03])

# minimize x'Px/2 subject to sum(x) = 1, returns'x = 7% and x >= 0
rows, cols = np.tril_indices(3)
problem = tarsel.QpProblem(
    n=3,
    c=np.zeros(3),
    p_rows=rows,
    p_cols=cols,
    p_vals=covariance[rows, cols],
    a_rows=[0, 0, 0, 1, 1, 1],
    a_cols=[0, 1, 2, 0, 1, 2],
    a_vals=[1, 1, 1, *returns],
    b=[1, 0.07],
    lb=np.zeros(3),
)
result = tarsel.solve_qp(problem)
print(result["status"], "weights:", result["x"].round(3))

shift = tarsel.QpSensitivity(problem).parametric_step([1], [0.01])
print("for one more point of return:", shift.round(3))
