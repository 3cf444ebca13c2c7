"""Prints docs/options.md from the registry of the `tarsel` that Python finds."""

import re
import subprocess
import sys
import textwrap
from collections import defaultdict
from dataclasses import dataclass

# The registry is printed by native code, so a process of its own is the way to capture it.
PRINT_REGISTRY = """
import types, tarsel
flat = types.SimpleNamespace(objective=lambda x: 0.0, gradient=lambda x: [0.0])
problem = tarsel.Problem(1, 0, flat)
problem.add_option("print_level", 0)
problem.add_option("print_options_documentation", True)
problem.add_option("print_advanced_options", True)
problem.solve([0.0])
"""

INTRODUCTION = """\
# Options

<!-- Written by `make options-reference` from src/tarsel/common/option_catalogue.cpp. -->

These are the settings of the [nonlinear solvers](nonlinear.md#options), for `Problem.add_option`
and the `options` of a batch. A number must be a `float` and an integer an `int`; `True` and `False`
stand for `yes` and `no`. The few options that have no description are not listed."""

# The registry's own categories for these say nothing to a reader.
HEADINGS = {"Undocumented": "Methods", "Uncategorized": "Other"}


@dataclass
class Option:
    category: str
    name: str
    values: str
    default: str
    description: str

    @property
    def has_effect(self):
        return "has no effect" not in self.description


def parse_option(category, entry):
    header, _, details = entry.partition("\n\n")
    name, _, brief = header.splitlines()[0].partition(":")
    fields = dict(re.findall(r"^   (type|default|range): +(.*)$", header, re.MULTILINE))
    choices = re.findall(r"^     - ([^:\n]+)", header, re.MULTILINE)
    values = ", ".join(f"`{choice}`" for choice in choices) or fields["type"].lower()
    if "range" in fields:
        values += " in " + re.sub(r"[^][(), ]+", lambda end: short(end[0]), fields["range"])
    default = fields["default"]
    default = f"`{default[1:-1]}`" if fields["type"] == "String" else short(default)
    return Option(category, name, values, default, " ".join(f"{brief} {details}".split()))


def short(number):
    return re.sub(r"e\+?(-?)0*", r"e\1", f"{float(number):g}").replace("inf", "∞")


def registered_options():
    text = subprocess.check_output([sys.executable, "-c", PRINT_REGISTRY], encoding="utf-8")
    _, *sections = re.split(r"^### (.*) ###\n", text, flags=re.MULTILINE)
    for category, section in zip(sections[::2], sections[1::2]):
        for entry in re.split(r"\n(?=\S)", section.strip()):
            yield parse_option(HEADINGS.get(category, category), entry)


def table(options):
    rows = [f"| `{o.name}` | {o.values} | {o.default} | {o.description} |" for o in options]
    return "\n".join(["| Option | Values | Default | Meaning |", "|---|---|---|---|", *rows])


def reference():
    by_category = defaultdict(list)
    without_effect = []
    for option in registered_options():
        (by_category[option.category] if option.has_effect else without_effect).append(option)

    paragraphs = [INTRODUCTION]
    for category, options in sorted(by_category.items()):
        paragraphs += [f"## {category}", table(options)]
    names = sorted(f"`{option.name}`" for option in without_effect)
    paragraphs += [
        "## Options without effect",
        f"These {len(names)} are checked and accepted, and change nothing.",
        textwrap.fill(", ".join(names) + ".", width=100),
    ]
    return "\n\n".join(paragraphs)


if __name__ == "__main__":
    print(reference())
