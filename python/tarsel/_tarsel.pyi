from collections.abc import Iterable, Sequence
from typing import Any, TypeAlias, final

import numpy as np
from numpy.typing import NDArray

_Array: TypeAlias = NDArray[np.float64]
_Numbers: TypeAlias = Iterable[float]
_Floats: TypeAlias = Sequence[float] | _Array
_Integers: TypeAlias = Sequence[int] | NDArray[np.integer[Any]]
_OptionValue: TypeAlias = str | int | float | bool
_Polynomial: TypeAlias = Sequence[tuple[Sequence[int], float]]
_WorkingSet: TypeAlias = tuple[NDArray[np.int8], NDArray[np.int8]]
_Result: TypeAlias = tuple[_Array, dict[str, Any]]

@final
class Problem:
    def __new__(
        cls,
        n: int,
        m: int,
        problem_obj: object,
        lb: _Numbers | None = None,
        ub: _Numbers | None = None,
        cl: _Numbers | None = None,
        cu: _Numbers | None = None,
    ) -> Problem: ...
    def add_option(self, name: str, value: _OptionValue) -> None: ...
    def addOption(self, name: str, value: _OptionValue) -> None: ...
    def set_problem_scaling(
        self,
        obj_scaling: float,
        x_scaling: _Numbers | None = None,
        g_scaling: _Numbers | None = None,
    ) -> None: ...
    def clear_problem_scaling(self) -> None: ...
    def solve(
        self,
        x0: _Numbers,
        lagrange: _Numbers | None = None,
        zl: _Numbers | None = None,
        zu: _Numbers | None = None,
        working_set: tuple[_Integers, _Integers] | None = None,
    ) -> _Result: ...
    def solve_with_sens(
        self,
        x0: _Numbers,
        pin_constraint_indices: _Integers,
        deltas: _Floats | None = None,
        compute_reduced_hessian: bool = False,
        rh_eigendecomp: bool = False,
        sens_boundcheck: bool = False,
        sens_bound_eps: float = 1e-9,
        obj_scal: float = 1.0,
        lagrange: _Numbers | None = None,
        zl: _Numbers | None = None,
        zu: _Numbers | None = None,
    ) -> _Result: ...
    def set_working_set(self, working_set: tuple[_Integers, _Integers]) -> None: ...
    def clear_working_set(self) -> None: ...
    def get_working_set(self) -> _WorkingSet | None: ...
    @property
    def n(self) -> int: ...
    @property
    def m(self) -> int: ...
    @property
    def has_hessian(self) -> bool: ...

@final
class Solver:
    def __new__(cls, problem: Problem) -> Solver: ...
    def solve(
        self,
        x0: _Numbers,
        lagrange: _Numbers | None = None,
        zl: _Numbers | None = None,
        zu: _Numbers | None = None,
    ) -> _Result: ...
    def kkt_solve(self, rhs: _Floats, scaled: bool = False) -> _Array: ...
    def kkt_solve_many(self, rhs_flat: _Floats, n_rhs: int, scaled: bool = False) -> _Array: ...
    def parametric_step(self, pin_constraint_indices: _Integers, deltas: _Floats) -> _Array: ...
    def reduced_hessian(
        self, pin_constraint_indices: _Integers, obj_scal: float = 1.0, scaled: bool = False
    ) -> _Array: ...
    @property
    def nlp_scaling(self) -> dict[str, Any]: ...
    @property
    def kkt_perturbations(self) -> _Array: ...
    @property
    def kkt_dim(self) -> int | None: ...
    @property
    def block_dims(self) -> list[int] | None: ...
    @property
    def converged(self) -> bool: ...

@final
class NlProblem:
    def objective(self, x: _Numbers) -> float: ...
    def gradient(self, x: _Numbers) -> _Array: ...
    def constraints(self, x: _Numbers) -> _Array: ...
    def jacobian_structure(self) -> tuple[NDArray[np.int32], NDArray[np.int32]]: ...
    def jacobian(self, x: _Numbers) -> _Array: ...
    def hessian_structure(self) -> tuple[NDArray[np.int32], NDArray[np.int32]]: ...
    def hessian(
        self, x: _Numbers, lam: _Numbers | None = None, obj_factor: float = 1.0
    ) -> _Array: ...
    def variant(
        self,
        x0: _Numbers | None = None,
        x_l: _Numbers | None = None,
        x_u: _Numbers | None = None,
        g_l: _Numbers | None = None,
        g_u: _Numbers | None = None,
    ) -> NlProblem: ...
    @property
    def n(self) -> int: ...
    @property
    def m(self) -> int: ...
    @property
    def nnz_jac(self) -> int: ...
    @property
    def nnz_hess(self) -> int: ...
    @property
    def minimize(self) -> bool: ...
    @property
    def obj_constant(self) -> float: ...
    @property
    def x0(self) -> _Array: ...
    @property
    def x_l(self) -> _Array: ...
    @property
    def x_u(self) -> _Array: ...
    @property
    def g_l(self) -> _Array: ...
    @property
    def g_u(self) -> _Array: ...
    @property
    def var_names(self) -> list[str]: ...
    @property
    def con_names(self) -> list[str]: ...

@final
class SparseLU:
    def __new__(cls, n: int, rows: _Integers, cols: _Integers) -> SparseLU: ...
    def factor(self, values: _Array) -> None: ...
    def solve(self, b: _Array) -> _Array: ...
    def solve_transpose(self, b: _Array) -> _Array: ...
    def solve_many(self, b_flat: _Array, n_rhs: int) -> _Array: ...
    def solve_transpose_many(self, b_flat: _Array, n_rhs: int) -> _Array: ...

@final
class DenseLU:
    def __new__(cls, n: int) -> DenseLU: ...
    def factor(self, values: _Array) -> None: ...
    def solve(self, b: _Array) -> _Array: ...

def read_nl(path: str) -> NlProblem: ...
def solve_nlp_batch(
    problems: Sequence[NlProblem],
    options: dict[str, _OptionValue] | None = None,
    parallel: bool = True,
    warms: Iterable[_Result] | None = None,
    share_structure: bool = False,
) -> list[_Result]: ...
def solve_problem_batch(
    problems: Sequence[Problem],
    x0s: Sequence[_Numbers] | _Array,
    options: dict[str, _OptionValue] | None = None,
    parallel: bool = True,
    warms: Iterable[_Result] | None = None,
    share_structure: bool = False,
) -> list[_Result]: ...
def classify_working_set(
    x: _Floats,
    x_l: _Floats,
    x_u: _Floats,
    g: _Floats,
    g_l: _Floats,
    g_u: _Floats,
    lambda_g: _Floats,
    z_l: _Floats,
    z_u: _Floats,
    m_eq: int,
    mult_tol: float = 1e-8,
    primal_tol: float = 1e-6,
) -> _WorkingSet: ...

@final
class QpProblem:
    def __new__(
        cls,
        n: int,
        c: _Floats,
        p_rows: _Integers = ...,
        p_cols: _Integers = ...,
        p_vals: _Floats = ...,
        a_rows: _Integers = ...,
        a_cols: _Integers = ...,
        a_vals: _Floats = ...,
        b: _Floats = ...,
        g_rows: _Integers = ...,
        g_cols: _Integers = ...,
        g_vals: _Floats = ...,
        h: _Floats = ...,
        lb: _Floats = ...,
        ub: _Floats = ...,
    ) -> QpProblem: ...
    @property
    def n(self) -> int: ...
    @property
    def m_eq(self) -> int: ...
    @property
    def m_ineq(self) -> int: ...

@final
class QpFactorization:
    def __new__(
        cls, base: QpProblem, tol: float | None = None, max_iter: int | None = None
    ) -> QpFactorization: ...
    def solve(
        self, prob: QpProblem, warm_start: dict[str, Any] | None = None
    ) -> dict[str, Any]: ...

@final
class QpSensitivity:
    def __new__(
        cls,
        prob: QpProblem,
        tol: float | None = None,
        max_iter: int | None = None,
        active_tol: float = 1e-7,
    ) -> QpSensitivity: ...
    def parametric_step(self, pin_constraint_indices: _Integers, deltas: _Floats) -> _Array: ...
    def reduced_hessian(self, rank_tol: float = 1e-9) -> dict[str, Any]: ...
    @property
    def x(self) -> _Array: ...
    @property
    def obj(self) -> float: ...
    @property
    def kkt_dim(self) -> int: ...

def solve_qp(
    prob: QpProblem,
    tol: float | None = None,
    max_iter: int | None = None,
    warm_start: dict[str, Any] | None = None,
    collect_iterates: bool = False,
) -> dict[str, Any]: ...
def solve_socp(
    prob: QpProblem,
    cones: Sequence[tuple[str, float]],
    tol: float | None = None,
    max_iter: int | None = None,
    collect_iterates: bool = False,
) -> dict[str, Any]: ...
def solve_qp_batch(
    probs: Sequence[QpProblem],
    tol: float | None = None,
    max_iter: int | None = None,
    warm_starts: Sequence[dict[str, Any]] | None = None,
) -> list[dict[str, Any]]: ...
def solve_qp_multi_rhs(
    base: QpProblem,
    cs: Sequence[_Floats] | _Array,
    tol: float | None = None,
    max_iter: int | None = None,
) -> list[dict[str, Any]]: ...
def sos_minimize(
    n_vars: int,
    objective: _Polynomial,
    inequalities: Sequence[_Polynomial] = ...,
    equalities: Sequence[_Polynomial] = ...,
    order: int | None = None,
) -> dict[str, Any]: ...

__all__ = [
    "Problem",
    "Solver",
    "NlProblem",
    "SparseLU",
    "DenseLU",
    "read_nl",
    "solve_nlp_batch",
    "solve_problem_batch",
    "classify_working_set",
    "QpProblem",
    "QpFactorization",
    "QpSensitivity",
    "solve_qp",
    "solve_socp",
    "solve_qp_batch",
    "solve_qp_multi_rhs",
    "sos_minimize",
    "__version__",
    "DEFAULT_ACTIVE_TOL",
]

__version__: str
DEFAULT_ACTIVE_TOL: float
