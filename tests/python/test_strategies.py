"""Every way to steer the interior-point method leads to the same solutions."""

import numpy as np
import pytest
from known_problems import INF, KNOWN, Known
from scipy.optimize import linprog

ADAPTIVE = {"mu_strategy": "adaptive"}

STRATEGIES = {
    "slow monotone": {"mu_allow_fast_monotone_decrease": "no"},
    **{
        f"{oracle}, {test}": ADAPTIVE | {"mu_oracle": oracle, "adaptive_mu_globalization": test}
        for oracle in ("quality-function", "probing", "loqo")
        for test in ("obj-constr-filter", "kkt-error", "never-monotone-mode")
    },
    "going back": ADAPTIVE | {"adaptive_mu_restore_previous_iterate": "yes"},
    "adaptive, cg-penalty": ADAPTIVE | {"line_search_method": "cg-penalty"},
    "adaptive, bfgs": ADAPTIVE | {"hessian": False},
    "penalty, bfgs": {"line_search_method": "penalty", "hessian": False},
    "sr1": {"limited_memory_update_type": "sr1", "hessian": False},
    "adaptive, l1": ADAPTIVE | {"l1_exact_penalty_barrier": "yes"},
    "warm start from x": {"warm_start_init_point": "yes"},
}


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("name", KNOWN)
def test_known_problems(name, strategy):
    KNOWN[name].assert_optimal(*KNOWN[name].solve(**STRATEGIES[strategy]))


@pytest.mark.parametrize(
    "options",
    [{"mehrotra_algorithm": "yes"}, ADAPTIVE | {"mu_oracle": "probing"}],
    ids=["mehrotra", "probing"],
)
@pytest.mark.parametrize("size", [1, 1e2, 1e4])
def test_probing_solves_linear_programs_without_restoration(size, options, capfd):
    rng = np.random.default_rng(0)
    m, n = 4, 9
    A = rng.normal(size=(m, n))
    b, c = A @ rng.uniform(0, size, n), rng.uniform(0, 1, n)
    program = Known(
        f=lambda *x: np.dot(x, c), g=lambda *x: list(np.dot(x, A.T)), cl=b, cu=b,
        lb=[0] * n, ub=[INF] * n, x0=[0] * n, x=linprog(c, A_eq=A, b_eq=b).x,
    )  # fmt: skip

    program.assert_optimal(*program.solve(print_level=5, **options))
    assert not any(row[4] == "r" for row in capfd.readouterr().out.splitlines())


@pytest.mark.parametrize("name", ["bounds", "ranges", "fixed variable", "hs71"])
def test_multipliers_shorten_a_warm_start(name):
    known = KNOWN[name]
    x, cold = known.solve()
    problem = known.problem(warm_start_init_point="yes", mu_init=1e-6)

    _, from_x = problem.solve(x)
    warm_x, warm = problem.solve(x, lagrange=cold["mult_g"], zl=cold["mult_x_L"], zu=cold["mult_x_U"])
    known.assert_optimal(warm_x, warm)
    assert warm["iter_count"] < from_x["iter_count"]
