"""The log, which a process configures once from its environment."""

import json
import os
import subprocess
import sys
from collections import Counter
from pathlib import Path

BATCH = f"""
import sys
sys.path.append({str(Path(__file__).parent)!r})
import tarsel
from nl_models import hs71_model

models = [hs71_model().variant(g_l=[25, 38 + k / 50], g_u=[1e19, 38 + k / 50]) for k in range(200)]
print([info["iter_count"] for _, info in tarsel.solve_nlp_batch(models, parallel=True)])
"""


def test_parallel_solves_write_whole_json_lines():
    environment = os.environ | {"TARSEL_LOG": "debug", "TARSEL_LOG_FORMAT": "json"}
    child = subprocess.run(
        [sys.executable, "-c", BATCH], env=environment, capture_output=True, text=True, check=True
    )
    events = [json.loads(line) for line in child.stderr.splitlines()]

    iterations = [event for event in events if event["target"] == "tarsel::iteration"]
    expected = Counter(k for count in json.loads(child.stdout) for k in range(count + 1))
    assert Counter(event["fields"]["iter"] for event in iterations) == expected
    for event in iterations:
        assert [span["name"] for span in event["spans"]] == ["solve", "iteration"]
        assert event["spans"][-1]["iter"] == event["fields"]["iter"]
