import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from known_problems import HS71
from nl_models import hs71_model, nl_model, nl_text
from numpy.testing import assert_allclose, assert_array_equal

import tarsel

X = np.array([1.5, 4.0, 3.5, 2.0])


def test_evaluators_agree_with_independent_derivatives():
    model, reference, lam = hs71_model(), HS71.callbacks(), [0.5, -2.0]
    assert repr(model) == "NlProblem(n=4, m=2, nnz_jac=8, nnz_hess=10, minimize=true)"
    for x in (X, list(X), X.astype(np.float32)):
        assert_allclose(model.objective(x), reference.objective(X))
        assert_allclose(model.gradient(x), reference.gradient(X))
        assert_allclose(model.constraints(x), reference.constraints(X))
        assert_allclose(model.jacobian(x), reference.jacobian(X))
        assert_allclose(model.hessian(x), reference.hessian(X, [0, 0], 1))
        assert_allclose(model.hessian(x, lam, obj_factor=3), reference.hessian(X, lam, 3))
    assert_array_equal(model.jacobian_structure(), reference.jacobianstructure())
    assert_array_equal(model.hessian_structure(), reference.hessianstructure())
    assert model.hessian_structure()[0].dtype == np.int32


def test_a_maximized_model_with_names_and_no_constraints(tmp_path):
    (tmp_path / "m.nl").write_text(nl_text(1, 0, "O0 1;o1;n5;o82;v0;b;1 4"))
    (tmp_path / "m.col").write_text("größe\n", encoding="utf-8")
    model = tarsel.read_nl(str(tmp_path / "m"))
    assert (model.minimize, model.obj_constant, model.objective([3])) == (False, 5, 4)
    assert (model.var_names, model.con_names) == (["größe"], [])
    assert (model.x_l[0], model.x_u[0]) == (-1e19, 4)
    assert model.constraints([3]).size == model.jacobian([3]).size == 0


def test_variants_and_returned_arrays_leave_the_model_alone():
    model = hs71_model()
    variant = model.variant(x_l=[2] * 4).variant(g_u=[30, 41])
    model.x0[:] = 0
    assert_array_equal([model.x0, variant.x0], [HS71.x0] * 2)
    assert_array_equal([model.x_l, variant.x_l], [[1] * 4, [2] * 4])
    assert_array_equal([variant.g_l, variant.g_u], [[25, 40], [30, 41]])
    del model
    assert variant.objective(X) == HS71.f(*X)


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda m: m.objective(X[:3]), ValueError, "objective: x: expected length 4, got 3"),
        (lambda m: m.jacobian([]), ValueError, "jacobian: x: expected length 4, got 0"),
        (lambda m: m.gradient(np.ones(8)[::2]), TypeError, "The given array is not contiguous"),
        (lambda m: m.hessian(X, []), ValueError, "hessian: lam: expected length 2, got 0"),
        (lambda m: m.hessian(None, obj_factor="1"), TypeError, "argument 'obj_factor'"),
        (lambda m: m.variant(g_u=[1]), ValueError, "variant: g_u: expected length 2, got 1"),
        (lambda m: m.variant(x_u=[5, 5, np.nan, 5]), ValueError, "variant: x_u: NaN at entry 2"),
        (lambda m: m.variant(g_l=np.r_[np.nan, 0]), ValueError, "variant: g_l: NaN at entry 0"),
        (lambda m: type(m)(), TypeError, "No constructor defined for NlProblem"),
        (lambda m: tarsel.read_nl(b"m.nl"), TypeError, "argument 'path'"),
        (lambda m: tarsel.read_nl("/absent"), ValueError, "read_nl: could not read /absent: "),
        (lambda m: nl_model(1, 0, "O0 0;o4"), ValueError, "read_nl: unsupported opcode o4"),
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call(hs71_model())


@pytest.mark.filterwarnings("error")
def test_another_thread_may_release_a_model_but_not_use_it():
    held = [hs71_model()]
    with ThreadPoolExecutor(1) as other:
        for use in (lambda: held[0].n, lambda: tarsel.solve_nlp_batch(held)):
            assert "is unsendable, but sent to another thread" in str(other.submit(use).exception())
        other.submit(held.clear).result()


@pytest.mark.measures_memory
def test_a_hessian_of_many_colours_takes_little_memory(tmp_path):
    n = 20_000
    terms = "".join(f"o2;v0;v{i};" for i in range(1, n))
    (tmp_path / "hub.nl").write_text(nl_text(n, 0, f"O0 0;o54;{n - 1};{terms}"))
    script = f"""
import re, tarsel
model = tarsel.read_nl({str(tmp_path / "hub.nl")!r})
assert (model.hessian(model.x0) == 1).all()
print(re.search(r"VmHWM:\\s*(\\d+) kB", open("/proc/self/status").read())[1])
"""
    assert int(subprocess.check_output([sys.executable, "-c", script])) < 200_000
