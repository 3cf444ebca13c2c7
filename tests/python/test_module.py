"""The module's surface: its names, their signatures, the type stubs and the exported symbols."""

import ast
import importlib
import inspect
import subprocess
import sys
import weakref
from pathlib import Path

import pytest

import tarsel

SIGNATURES = {
    "Problem": "(n, m, problem_obj, lb=None, ub=None, cl=None, cu=None)",
    "Solver": "(problem)",
    "NlProblem": None,
    "SparseLU": "(n, rows, cols)",
    "DenseLU": "(n)",
    "read_nl": "(path)",
    "solve_nlp_batch": "(problems, options=None, parallel=True, warms=None, share_structure=False)",
    "solve_problem_batch": (
        "(problems, x0s, options=None, parallel=True, warms=None, share_structure=False)"
    ),
    "classify_working_set": (
        "(x, x_l, x_u, g, g_l, g_u, lambda_g, z_l, z_u, m_eq, mult_tol=1e-8, primal_tol=1e-6)"
    ),
    "QpProblem": (
        "(n, c, p_rows=..., p_cols=..., p_vals=..., a_rows=..., a_cols=..., a_vals=..., b=..., "
        "g_rows=..., g_cols=..., g_vals=..., h=..., lb=..., ub=...)"
    ),
    "QpFactorization": "(base, tol=None, max_iter=None)",
    "QpSensitivity": "(prob, tol=None, max_iter=None, active_tol=1e-7)",
    "solve_qp": "(prob, tol=None, max_iter=None, warm_start=None, collect_iterates=False)",
    "solve_socp": "(prob, cones, tol=None, max_iter=None, collect_iterates=False)",
    "solve_qp_batch": "(probs, tol=None, max_iter=None, warm_starts=None)",
    "solve_qp_multi_rhs": "(base, cs, tol=None, max_iter=None)",
    "sos_minimize": "(n_vars, objective, inequalities=..., equalities=..., order=None)",
}
CONSTANTS = {"__version__": "0.7.0", "DEFAULT_ACTIVE_TOL": 1e-6}

BOX = tarsel.QpProblem(1, [1.0], lb=[0.0], ub=[1.0])
INSTANCES = {
    "Problem": lambda: tarsel.Problem(1, 0, object()),
    "Solver": lambda: tarsel.Solver(tarsel.Problem(1, 0, object())),
    "NlProblem": lambda: tarsel.read_nl(str(Path(__file__).parents[2] / "examples" / "can.nl")),
    "SparseLU": lambda: tarsel.SparseLU(1, [0], [0]),
    "DenseLU": lambda: tarsel.DenseLU(1),
    "QpProblem": lambda: BOX,
    "QpFactorization": lambda: tarsel.QpFactorization(BOX),
    "QpSensitivity": lambda: tarsel.QpSensitivity(BOX),
}


def test_names_come_in_order_and_a_second_import_is_the_same_module(monkeypatch):
    first = tarsel._tarsel
    monkeypatch.delitem(sys.modules, "tarsel._tarsel")
    assert importlib.import_module("tarsel._tarsel") is first
    assert tarsel.__all__ == first.__all__ == [*SIGNATURES, *CONSTANTS]
    assert {name: getattr(tarsel, name) for name in CONSTANTS} == CONSTANTS


def test_help_has_the_signatures_and_descriptions():
    assert {name: getattr(tarsel, name).__text_signature__ for name in SIGNATURES} == SIGNATURES
    undescribed = [name for name in SIGNATURES if not getattr(tarsel, name).__doc__]
    assert undescribed == ["SparseLU", "DenseLU"]


@pytest.mark.parametrize("name", INSTANCES)
def test_classes_are_closed(name):
    cls, instance = getattr(tarsel, name), INSTANCES[name]()
    assert type(instance) is cls
    assert cls.__module__ == ("tarsel" if name == "NlProblem" else "tarsel._tarsel")
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(AttributeError):
        instance.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(instance)


def parameters(callable_):
    """The names and defaults, without the instance or the class."""
    every = inspect.signature(callable_).parameters.values()
    return [(p.name, p.default) for p in every if p.name not in ("self", "cls")]


def members(cls):
    """The parameters of the constructor and of each method, and which names are properties."""
    found = {
        name: "property" if inspect.isdatadescriptor(member) else parameters(member)
        for name, member in vars(cls).items()
        if not name.startswith("_")
    }
    return found | {"__new__": None if cls.__name__ == "NlProblem" else parameters(cls)}


def test_stubs_agree_with_the_module():
    source = Path(tarsel.__file__).with_name("_tarsel.pyi").read_text(encoding="utf-8")
    stubs = {}
    exec("from __future__ import annotations\n" + source, stubs)

    definitions = (ast.ClassDef, ast.FunctionDef)
    defined = [node.name for node in ast.parse(source).body if isinstance(node, definitions)]
    assert sorted(defined) == sorted(SIGNATURES)
    assert stubs["__all__"] == tarsel.__all__
    for name in defined:
        describe = members if name in INSTANCES else parameters
        assert describe(stubs[name]) == describe(getattr(tarsel, name)), name
    for name, value in CONSTANTS.items():
        assert stubs["__annotations__"][name] == type(value).__name__


@pytest.mark.skipif(sys.platform != "linux", reason="reads the ELF symbol table")
def test_exports_only_its_entry_point_and_the_c_interface():
    command = ["nm", "--dynamic", "--defined-only", tarsel._tarsel.__file__]
    table = subprocess.check_output(command, text=True)
    exported = {line.split()[-1] for line in table.splitlines()}
    functions = "new set_structure values_ptr factor num_neg min_pivot max_pivot solve free".split()
    assert exported == {"PyInit__tarsel", *(f"orvex_{function}" for function in functions)}
