#!/usr/bin/env python3
"""Every benchmark in one go, then one table of the compared figures.

    run_all.py --bin build/release/bench [--port 47901] [--quick] [--only startup,bridge,update] [--micro]
    run_all.py --bin build/release/bench --soak [--soak-csv soak.csv]

Runs, one after another, the start-up comparison, the bridge comparison and the update
comparison (see README.md), each of which appends its compared figures to a common file,
and prints for each figure the measured value, its baseline, the ratio, the goal and the
1-minute load average at the moment it was taken. --micro also runs the bridge micro
benchmarks (Google Benchmark) at the end. --quick uses fewer runs (a first look only).
Timings on a busy machine are noise: look at the load column before trusting a ratio.
--soak runs the soak run (soak/soak.py, 2,500 rounds: 15-20 minutes) instead, or after the comparisons
named with --only; it is never part of a plain run.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from figures import load_average

HERE = os.path.dirname(os.path.abspath(__file__))


def comparisons(options):
    binary = lambda name: os.path.join(options.bin, name)  # noqa: E731
    runs = (lambda full, quick: ["--runs", str(quick if options.quick else full)])
    port = ["--port", str(options.port)]
    return {
        # Runs of one program spread by +-10 %, the start-up goal is 3 %: its medians need more runs.
        "startup": [os.path.join(HERE, "compare_startup.py"), "--shell", binary("kestav-admin-bench"),
                    "--bare", binary("kestav-bare-webview"), *port, *runs(21, 3)],
        "bridge": [os.path.join(HERE, "bridge", "compare_bridge.py"), "--shell", binary("kestav-admin-bench"),
                   "--bare", binary("kestav-bare-echo"), *port, *runs(5, 2)],
        "update": [os.path.join(HERE, "update", "compare_update.py"), "--verify", binary("kestav-bench-verify"),
                   "--download", binary("kestav-bench-download"), *runs(7, 3)],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the folder of the benchmark programs (build/release/bench)")
    parser.add_argument("--port", type=int, default=47901, help="loopback port compiled into the bench shell")
    parser.add_argument("--only", help="comma-separated comparisons to run (default: all, or none with --soak)")
    parser.add_argument("--quick", action="store_true", help="fewer runs: a first look, not a figure to quote")
    parser.add_argument("--micro", action="store_true", help="also run the bridge micro benchmarks")
    parser.add_argument("--soak", action="store_true", help="run the soak run (long; see README.md)")
    parser.add_argument("--soak-csv", default="soak.csv", help="where the soak run writes its memory samples")
    options = parser.parse_args()

    commands = comparisons(options)
    only = options.only if options.only is not None else ("" if options.soak else ",".join(commands))
    wanted = [name for name in only.split(",") if name]
    unknown = [name for name in wanted if name not in commands]
    if unknown:
        sys.exit(f"unknown comparison {', '.join(unknown)}; known: {', '.join(commands)}")

    with tempfile.NamedTemporaryFile(prefix="kestav-figures-", suffix=".jsonl", delete=False) as handle:
        figures_path = handle.name
    try:
        for name in wanted:
            print(f"\n=== {name} (load average {load_average():.2f})", flush=True)
            result = subprocess.run([sys.executable, *commands[name], "--figures", figures_path])
            if result.returncode != 0:
                sys.exit(f"the {name} comparison failed ({result.returncode})")
        if options.micro:
            print(f"\n=== bridge micro benchmarks (load average {load_average():.2f})", flush=True)
            subprocess.run([os.path.join(options.bin, "kestav-bench-bridge-micro")], check=True)
        if options.soak:
            print(f"\n=== soak (load average {load_average():.2f})", flush=True)
            subprocess.run([sys.executable, os.path.join(HERE, "soak", "soak.py"), "--shell",
                            os.path.join(options.bin, "kestav-admin-bench"), "--port", str(options.port),
                            "--csv", options.soak_csv], check=True)
        with open(figures_path, encoding="utf-8") as lines:
            figures = [json.loads(text) for text in lines if text.strip()]
    finally:
        os.remove(figures_path)
    if not figures:
        return

    print(f"\n{'figure':66} {'value':>10} {'baseline':>10} {'unit':4} {'ratio':>7} {'goal':>7}  {'':6} load")
    for figure in figures:
        goal = ("<= " if figure["at_most"] else ">= ") + f"{figure['goal']:g}"
        print(f"{figure['name']:66} {figure['value']:10.3f} {figure['baseline']:10.3f} {figure['unit']:4}"
              f" {figure['ratio']:7.3f} {goal:>7}  {'met' if figure['met'] else 'MISSED':6} {figure['load']:.2f}")
    print("(medians; load: the 1-minute load average when the figure was taken; see README.md)")


if __name__ == "__main__":
    main()
