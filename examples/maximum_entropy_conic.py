"""A conic program: the die of greatest entropy whose mean is 4.5."""

import numpy as np

import tarsel

# The variables are six probabilities p and six terms t <= -p log p, which says that (t, p, 1)
# lies in the exponential cone. Each cone takes three rows of the slack h - Gx.
faces = np.arange(6)
problem = tarsel.QpProblem(
    n=12,
    c=[0] * 6 + [-1] * 6,
    a_rows=[0] * 6 + [1] * 6,
    a_cols=[*faces, *faces],
    a_vals=[1] * 6 + [*(faces + 1)],
    b=[1, 4.5],
    g_rows=[*(3 * faces), *(3 * faces + 1)],
    g_cols=[*(6 + faces), *faces],
    g_vals=[-1] * 12,
    h=[0, 0, 1] * 6,
)
result = tarsel.solve_socp(problem, [("exp", 0)] * 6)
print(result["status"], f"entropy: {-result['obj']:.4f}")
print("probabilities:", result["x"][:6].round(3))
