from collections.abc import Iterable, Sequence
from typing import Any, TypeAlias, final

import numpy as np
from numpy.typing import NDArray

_Array: TypeAlias = NDArray[np.float64]
_Numbers: TypeAlias = Iterable[float]
_Floats: TypeAlias = Sequence[float] | _Array
_Integers: TypeAlias = Sequence[int] | NDArray[np.integer[Any]]
_OptionValue: TypeAlias = str | int | float | bool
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
    @property
    def n(self) -> int: ...
    @property
    def m(self) -> int: ...
    @property
    def has_hessian(self) -> bool: ...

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

__version__: str
DEFAULT_ACTIVE_TOL: float
