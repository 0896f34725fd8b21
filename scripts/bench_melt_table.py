#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The table scripts/bench-melt prints from its runs' times.

    bench_melt_table.py TIMES FRAMES WIDTH HEIGHT PINNING HANGS

TIMES holds one line per run: the case, its time in microseconds, the run's number.
"""
import sys
from collections import defaultdict

results, frames, width, height, pin, hangs = sys.argv[1:7]
frames = int(frames)
times = defaultdict(list)
for line in open(results):
    name, microseconds, _ = line.split()
    times[name].append(int(microseconds) / 1e6)
least = {name: min(t) for name, t in times.items()}
base = least["none"]
print(f"melt, {width}x{height}, {frames} frames, least of {len(times['none'])} runs ({pin})")
print(f"{'transition':18} {'least s':>8} {'adds ms/frame':>14}   all runs s")
for name, t in times.items():
    added = "" if name == "none" else f"{(least[name] - base) / frames * 1e3:.2f}"
    runs = " ".join(f"{x:.3f}" for x in t)
    print(f"{name:18} {least[name]:8.3f} {added:>14}   {runs}")
ours, floor = least["diagonal_stretch"], least["copy-only"]
print(f"\ndiagonal_stretch / copy-only: whole run {ours / floor:.2f}x (goal: at most 1.25x); "
      f"added per frame {(ours - base) / (floor - base):.2f}x")
if hangs != "0":
    print(f"melt hung {hangs} times; those runs were run again")
