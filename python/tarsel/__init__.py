"""Numerical optimization: nonlinear, conic and polynomial programs, and sparse linear solvers."""

from ._tarsel import *  # noqa: F403
from ._tarsel import __all__ as __all__
from ._tarsel import __version__ as __version__
