"""The convex examples run and print their known answers."""

import runpy
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).parents[2] / "examples"


@pytest.mark.parametrize(
    "script, answer",
    [
        ("portfolio_qp.py", "weights: [0.244 0.361 0.395]"),
        ("maximum_entropy_conic.py", "entropy: 1.6136"),
        ("polynomial_sos.py", "lower bound: -1.0316 exact: True"),
    ],
)
def test_prints_its_answer(script, answer, capsys):
    runpy.run_path(str(EXAMPLES / script))
    assert answer in capsys.readouterr().out
