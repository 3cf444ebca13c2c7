"""The examples and the documentation print what they claim, and the references are current."""

import re
import runpy
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[2]

EXAMPLE_ANSWERS = {
    "maximum_entropy_conic.py": "optimal entropy: 1.6136",
    "nl_batch.py": "330 ml: Solve_Succeeded, radius 3.745, height 7.490",
    "nonlinear.py": "objective = 17.014017",
    "parameter_estimation.py": "predicted [2.0082 1.3178 0.305 ], refitted [2.0082 1.3178 0.305 ]",
    "polynomial_sos.py": "optimal lower bound: -1.0316 exact: True",
    "portfolio_qp.py": "optimal weights: [0.244 0.361 0.395]",
    "sqp_warm_start.py": "x = [0.8944 0.4472], bound codes [0 0], row codes [2]",
}

CODE_AND_OUTPUT = re.compile(r"```python\n(.*?)```\n(?:\n```text\n(.*?)```)?", re.DOTALL)


def read(path):
    return (ROOT / path).read_text(encoding="utf-8")


def pages_with_code():
    pages = ["README.md", *(f"docs/{page.name}" for page in sorted(ROOT.glob("docs/*.md")))]
    return [page for page in pages if CODE_AND_OUTPUT.search(read(page))]


@pytest.mark.parametrize("script", sorted(path.name for path in ROOT.glob("examples/*.py")))
def test_example_prints_its_answer(script, capfd):
    runpy.run_path(str(ROOT / "examples" / script), run_name="__main__")
    assert EXAMPLE_ANSWERS[script] in capfd.readouterr().out


@pytest.mark.parametrize("page", pages_with_code())
def test_page_prints_what_it_shows(page, capfd, monkeypatch):
    monkeypatch.chdir(ROOT)
    namespace = {}
    for code, output in CODE_AND_OUTPUT.findall(read(page)):
        exec(code, namespace)
        assert capfd.readouterr().out == output, code


def test_options_reference_is_current():
    script = runpy.run_path(str(ROOT / "scripts" / "options_reference.py"))
    assert read("docs/options.md") == script["reference"]() + "\n", "run `make options-reference`"


def test_environment_page_lists_the_variables_of_the_sources():
    name = r"(?:TARSEL|ORVEX|VOZIZ_ITER)_[A-Z0-9_]+"
    sources = "".join(read(path) for path in ROOT.glob("src/**/*") if path.suffix in (".h", ".cpp"))
    in_sources = set(re.findall(f'"({name})"', sources))
    assert set(re.findall(f"`({name})`", read("docs/environment.md"))) == in_sources
