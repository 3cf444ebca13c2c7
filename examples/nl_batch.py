"""A parametric sweep over one .nl model: the can of least surface for each of four volumes."""

from pathlib import Path

import tarsel

model = tarsel.read_nl(str(Path(__file__).with_name("can.nl")))
print(model, model.var_names)


def cans(volumes):
    return [model.variant(g_l=[volume], g_u=[volume]) for volume in volumes]


volumes = [250, 330, 440, 500]
results = tarsel.solve_nlp_batch(cans(volumes))
for volume, ((radius, height), info) in zip(volumes, results):
    print(f"{volume} ml: {info['status_msg']}, radius {radius:.3f}, height {height:.3f}")

# Nearby problems need fewer iterations when they start from the earlier solutions.
fuller = cans(1.01 * volume for volume in volumes)
for label, warms in (("cold", None), ("warm", results)):
    batch = tarsel.solve_nlp_batch(fuller, warms=warms, share_structure=True)
    print(f"{label} iterations:", [info["iter_count"] for _, info in batch])
