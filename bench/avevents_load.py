#!/usr/bin/env python3
"""Benchmark of loading an AVEvents document and exporting it as facts.

Generates a synthetic document (gen_avevents.py; one million events by
default), measures `xmllint --stream --noout` on it (the cost of merely
parsing it) and then the program's own load and fact export in one process
(bench_avevents_load), and prints the figures with their ratios to the parse:

    bench/avevents_load.py --build build-release [--events 1000000] [--runs 3]

Goal: load plus export within 3 times the parse time, peak memory under 1.5 GB.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def run_bench(program, path, export):
    cmd = [program, path] + ([] if export else ["--no-export"])
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines() if line.strip())}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", required=True, help="build folder holding bench_avevents_load (an optimised build)")
    p.add_argument("--events", type=int, default=1000000, help="head events of the document")
    p.add_argument("--file", help="document to use (default: generated in the build folder)")
    p.add_argument("--runs", type=int, default=1, help="runs of each measurement; the best is kept")
    args = p.parse_args()

    program = os.path.join(args.build, "bench_avevents_load")
    path = args.file or os.path.join(args.build, "bench_avevents_%d.xml" % args.events)
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_avevents.py"), "--head", str(args.events),
                        "--hand", "0", "--duration", "3600", "-o", path], check=True)

    # Alternate the measurements so that a noisy machine spreads its noise.
    parse = []
    results = []
    for _ in range(args.runs):
        parse.append(timed(["xmllint", "--stream", "--noout", path]))
        results.append(run_bench(program, path, True))
    parse_s = min(parse)
    best = min(results, key=lambda r: r["load_s"] + r["export_s"])
    size_mb = os.path.getsize(path) / 1e6
    total = best["load_s"] + best["export_s"]
    print("document          %s (%.0f MB, %d events)" % (os.path.basename(path), size_mb, best["events"]))
    print("xmllint --stream  %.2f s" % parse_s)
    print("load              %.2f s  (%.2f x parse), peak %.0f MB" %
          (best["load_s"], best["load_s"] / parse_s, best["load_peak_mb"]))
    print("fact export       %.2f s  (%.2f x parse)" % (best["export_s"], best["export_s"] / parse_s))
    print("load + export     %.2f s  (%.2f x parse; goal 3), peak %.0f MB (goal 1500)" %
          (total, total / parse_s, best["peak_mb"]))
    return 0 if total <= 3 * parse_s and best["peak_mb"] < 1500 else 1


if __name__ == "__main__":
    sys.exit(main())
