"""Figures that a comparison hands to run_all.py: one JSON object per line.

Each comparison script takes --figures FILE and appends one line per compared figure:
its name, the measured value and the baseline it is compared with (same unit), the
ratio, the goal and which side of the goal is good. run_all.py prints them as one table.
"""

import json
import os


def load_average():
    """The 1-minute load average, for the record next to every figure."""
    return os.getloadavg()[0]


def record(path, name, value, baseline, unit, goal, at_most=True, ratio=None):
    """Appends one figure to `path` (nothing when `path` is None). `ratio` defaults to value / baseline."""
    if path is None:
        return
    if ratio is None:
        ratio = value / baseline
    met = ratio <= goal if at_most else ratio >= goal
    entry = {"name": name, "value": value, "baseline": baseline, "unit": unit, "ratio": ratio, "goal": goal,
             "at_most": at_most, "met": met, "load": load_average()}
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")
