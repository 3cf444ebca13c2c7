"""The module object and the rules that all its classes share."""

import importlib
import sys
import weakref

import pytest
import tarsel
from tarsel import _tarsel

NAMES = """
    Problem Solver NlProblem SparseLU DenseLU read_nl solve_nlp_batch solve_problem_batch
    classify_working_set QpProblem QpFactorization QpSensitivity solve_qp solve_socp solve_qp_batch
    solve_qp_multi_rhs sos_minimize __version__ DEFAULT_ACTIVE_TOL
""".split()


def test_a_second_import_registers_nothing_again(monkeypatch):
    monkeypatch.delitem(sys.modules, "tarsel._tarsel")
    assert importlib.import_module("tarsel._tarsel") is _tarsel
    assert _tarsel.__all__ == NAMES
    assert all(getattr(tarsel, name) is getattr(_tarsel, name) for name in NAMES)


def test_classes_are_closed():
    for name in NAMES:
        if isinstance(bound := getattr(tarsel, name), type):
            assert bound.__module__ == ("tarsel" if name == "NlProblem" else "tarsel._tarsel")
            with pytest.raises(TypeError):
                type("Derived", (bound,), {})
    problem = tarsel.Problem(1, 0, None)
    with pytest.raises(AttributeError):
        problem.note = 1
    with pytest.raises(TypeError):
        weakref.ref(problem)
