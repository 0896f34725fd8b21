#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tables scripts/bench prints from a run of bench/ds_render_bench.

    bench_table.py RESULTS.json median|least PROCESSOR PINNING MODULE

MODULE, when not empty, says which build of the module ran (the 64-bit DLL under Wine).
"""
import json, re, statistics, sys

runs = json.load(open(sys.argv[1]))
statistic, processor, pin, about = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
# The figure shown for each case: its median, or its least repetition.
shown, skipped, repetitions = {}, {}, {}
for b in runs["benchmarks"]:
    name = b["run_name"]
    if b.get("error_occurred"):
        skipped[name] = b.get("error_message", "")
    elif statistic == "median" and b.get("aggregate_name") == "median":
        shown[name] = b
    elif statistic == "least" and b.get("run_type") == "iteration":
        if name not in shown or b["real_time"] < shown[name]["real_time"]:
            shown[name] = b
    repetitions[name] = b.get("repetitions", 1)
# In the order the program registers them, not the random order they ran in.
shown = dict(sorted(shown.items(), key=lambda item: item[1]["family_index"]))
for name, message in skipped.items():
    print(f"skipped {name}: {message}", file=sys.stderr)
to_ns = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

context = runs["context"]
last_cache = max(context.get("caches", []), key=lambda c: c["level"], default=None)
print(f"processor: {processor} ({context['num_cpus']} logical processors"
      + (f", last-level cache {last_cache['size'] >> 20} MiB" if last_cache else "")
      + (f"; run as {pin}" if pin else "; not pinned") + ")")
if about:
    print(f"module: {about}")
print(f"each case: the {statistic} of {max(repetitions.values(), default=0)} repetitions, "
      "single-threaded but the N-thread floors, the OpenFX door's N-thread frames and the"
      " cross-fades on N\n")

def ns(name):
    b = shown[name]
    return b["real_time"] * to_ns[b["time_unit"]]

def ratio(name, other):
    return ns(name) / ns(other) if name in shown and other in shown else None

def fmt_time(name, width=9):
    if name not in shown:
        return f"{'':>{width}}"
    t = ns(name)
    text = f"{t / 1e6:.2f}ms" if t >= 1e6 else f"{t / 1e3:.1f}us"
    return f"{text:>{width}}"

# Each frame's traffic floor: one memcpy, between buffers of its own, of as many bytes as the
# frame reads and writes (bench/frame_floors.h), one per pixel size, progress and direction.
FloorPrefix = {"frame": "floor", "frei0r": "floor32", "frame64": "floor64",
               "frame128": "floor128", "ofx32": "floor32", "ofx128": "floor128"}

def floor_of(prefix, case):
    return f"{FloorPrefix[prefix]}/{case.rsplit('/', 1)[0]}"

def by_floor(prefix, case):
    return ratio(f"{prefix}/{case}", floor_of(prefix, case))

def cell(value, width):
    return f"{value:{width}.2f}" if value is not None else f"{'':{width}}"

# The floors on one thread beside the same copies split over N (floor-threads8/...): what a
# door that renders on N threads is measured against (the OpenFX door's, below).
thread_floors = [n for n in shown if re.match(r"floor\d*-threads\d+/", n)]
if thread_floors:
    print("Traffic floors on 1 and N threads: the same copy, whole and split into N bands.")
    print(f"{'floor':36} {'1 thread':>9} {'N threads':>10} {'N':>3} {'1 / N':>6}")
    for name in thread_floors:
        prefix, _, case = name.partition("/")
        single, _, threads = prefix.partition("-threads")
        one = f"{single}/{case}"
        if one in shown:
            print(f"{one:36} {fmt_time(one)} {fmt_time(name, 10)} {threads:>3}"
                  f" {cell(ratio(one, name), 6)}")
    print()

# Whole frames: one row per case, the 3-byte renderer beside the frei0r module.
Layouts = (("frame", "memcpy", "frame-bytes-only"), ("frei0r", "memcpy32", "frei0r-bytes-only"))
cases = []
for name in shown:
    prefix, _, case = name.partition("/")
    if prefix in ("frame", "frei0r") and case not in cases:
        cases.append(case)
if cases:
    print("Whole frames. x floor: the time over the traffic floor, one memcpy between buffers of its"
          "\nown of as many bytes as the frame reads and writes (output written once, visible"
          "\nbackground and each sampled source row read once); x memcpy: over one memcpy of a frame"
          "\nof that size and pixel size; x twin: over the bytes-only twin, the same bytes moved by"
          "\nblock copies; x alt: over the 4-byte copy taken from each source in turn; per-pixel:"
          "\nthe obvious per-pixel drawing's time over the module's.")
    print(f"{'':30} {'3-byte frames, renderTransition':^48}  "
          f"{'4-byte frames, frei0r f0r_update2':^64}".rstrip())
    print(f"{'case':30} {'time':>9} {'floor':>9} {'x floor':>8} {'x memcpy':>9} {'x twin':>7}  "
          f"{'time':>9} {'floor':>9} {'x floor':>8} {'x memcpy':>9} {'x twin':>7} {'x alt':>6}"
          f" {'per-pixel':>10}")
    for case in cases:
        size = case.split("/")[0]
        row = f"{case:30}"
        for prefix, copy, twin in Layouts:
            frame = f"{prefix}/{case}"
            row += (f" {fmt_time(frame)} {fmt_time(floor_of(prefix, case))}"
                    f" {cell(by_floor(prefix, case), 8)}"
                    f" {cell(ratio(frame, f'{copy}/{size}'), 9)}"
                    f" {cell(ratio(frame, f'{twin}/{case}'), 7)} ")
        frame = f"frei0r/{case}"
        per_pixel = ratio(f"frei0r-per-pixel/{case}", frame)
        row += (f"{cell(ratio(frame, f'memcpy32-alternating/{size}'), 6)} "
                f"{(f'{per_pixel:.2f}x' if per_pixel else ''):>10}")
        print(row.rstrip())
    sizes = dict.fromkeys(case.split("/")[0] for case in cases)
    for size in sizes:
        copies = ", ".join(f"{label} {fmt_time(f'{copy}/{size}', 0)}" for copy, label in (
            ("memcpy", "3-byte"), ("memcpy32", "4-byte"),
            ("memcpy32-alternating", "4-byte alternating")) if f"{copy}/{size}" in shown)
        ends = ", ".join(f"{label} {ratio(f'{end}/{size}', f'{copy}/{size}'):.2f}"
                         for end, copy, label in (("endpoint", "memcpy", "3-byte"),
                                                  ("frei0r-endpoint", "memcpy32", "4-byte"))
                         if ratio(f"{end}/{size}", f"{copy}/{size}") is not None)
        print(f"  {size}: one frame's memcpy {copies}" + (f"; end points x memcpy: {ends}" if ends else ""))
    for prefix, copy, twin in Layouts:
        mine = [case for case in cases if f"{prefix}/{case}" in shown]
        if not mine:
            continue
        for size in sizes:
            here = [case for case in mine if case.startswith(size + "/")]
            if not here:
                continue
            by_copy = [ratio(f"{prefix}/{c}", f"{copy}/{size}") for c in here]
            by_twin = [ratio(f"{prefix}/{c}", f"{twin}/{c}") for c in here]
            worst = max(here, key=lambda c: ratio(f"{prefix}/{c}", f"{twin}/{c}") or 0)
            line = f"  {prefix} {size}:"
            by_floors = [by_floor(prefix, c) for c in here]
            if all(r is not None for r in by_floors):
                worst_floor = max(here, key=lambda c: by_floor(prefix, c))
                line += (f" x floor {min(by_floors):.2f}-{max(by_floors):.2f}"
                         f" (worst {worst_floor.partition('/')[2]}),")
            # A filter may have left the copy out.
            if all(r is not None for r in by_copy):
                line += f" x memcpy {min(by_copy):.2f}-{max(by_copy):.2f}"
            if all(r is not None for r in by_twin):
                line += (f", x twin {min(by_twin):.2f}-{max(by_twin):.2f}"
                         f" (worst {worst.partition('/')[2]})")
            print(line)
        # Each corner against x0y0 over the same progress and direction.
        corners = {}
        for case in mine:
            base = re.sub(r"/[^/]+$", "/x0y0", case)
            if f"{prefix}/{base}" in shown and not case.endswith("/x0y0"):
                corners.setdefault(case.rsplit("/", 1)[1], []).append(
                    ratio(f"{prefix}/{case}", f"{prefix}/{base}"))
        if corners:
            print(f"  {prefix}, each corner's time over x0y0's (mean, range): " + "; ".join(
                f"{corner} {statistics.mean(r):.2f} ({min(r):.2f}-{max(r):.2f})"
                for corner, r in sorted(corners.items())))
    print()

# The renderer's wider pixels (8 and 16 bytes) beside their bytes-only twins, and each pixel
# size drawn as one window of a quarter of the frame, over the whole frame's time.
Wide = ("frame64", "frame128")
wide_cases = []
for name in shown:
    prefix, _, case = name.partition("/")
    if (prefix in Wide or prefix.endswith("-quarter-window")) and case not in wide_cases:
        wide_cases.append(case)
if wide_cases:
    print("Wider pixels and windows. x twin: the time over the bytes-only twin of that pixel size;"
          "\nwindow: a quarter of the frame (the middle half of its columns and rows) drawn as one"
          "\nwindow, its time over the whole frame's.")
    print(f"{'case':30} " + " ".join(f"{f'{bits}-bit time':>13} {'x floor':>8} {'x twin':>7}"
                                     for bits in (64, 128))
          + " " + " ".join(f"{f'window {bytes_}B':>10}" for bytes_ in (3, 8, 16)))
    windows = {prefix: [] for prefix in ("frame",) + Wide}
    for case in wide_cases:
        row = f"{case:30}"
        for prefix in Wide:
            row += (f" {fmt_time(f'{prefix}/{case}', 13)} {cell(by_floor(prefix, case), 8)}"
                    f" {cell(ratio(f'{prefix}/{case}', f'{prefix}-bytes-only/{case}'), 7)}")
        for prefix in ("frame",) + Wide:
            part = ratio(f"{prefix}-quarter-window/{case}", f"{prefix}/{case}")
            if part is not None:
                windows[prefix].append(part)
            row += f" {cell(part, 10)}"
        print(row.rstrip())
    for prefix, parts in windows.items():
        if parts:
            print(f"  {prefix}: a quarter window x whole frame {min(parts):.2f}-{max(parts):.2f}")
    print()

# The OpenFX door through the tests' host: byte RGBA and float RGBA side by side, each render
# over its bytes-only twin and over one frame's memcpy, and each quarter window over the whole.
Ofx = (("ofx32", "byte RGBA (4 bytes)"), ("ofx128", "float RGBA (16 bytes)"))
OfxWindows = ("top-left", "middle")
ofx_cases = []
for name in shown:
    prefix, _, case = name.partition("/")
    if prefix in [p for p, _ in Ofx] and case not in ofx_cases:
        ofx_cases.append(case)
if ofx_cases:
    print("OpenFX door: DiagonalStretch.ofx rendering through the tests' host (Transition context)."
          "\nx floor: the render's time over its traffic floor (above); x twin: over its bytes-only"
          "\ntwin of that pixel size; x copy: over one"
          "\nmemcpy of a frame of that pixel size; window: a quarter of the frame (half its columns"
          "\nand rows) rendered as one window, at the top left on screen or in the middle, its time"
          "\nover the whole frame's.")
    group = (f"{'time':>9} {'floor':>9} {'x floor':>8} {'x twin':>7} {'x copy':>7} {'top-left':>9}"
             f" {'middle':>7}")
    print(f"{'':30} " + "  ".join(f"{label:^{len(group)}}" for _, label in Ofx).rstrip())
    print(f"{'case':30} " + "  ".join(group for _ in Ofx))
    for case in ofx_cases:
        size = case.split("/")[0]
        row = f"{case:30}"
        for prefix, _ in Ofx:
            door = f"{prefix}/{case}"
            row += (f" {fmt_time(door)} {fmt_time(floor_of(prefix, case))}"
                    f" {cell(by_floor(prefix, case), 8)}"
                    f" {cell(ratio(door, f'{prefix}-bytes-only/{case}'), 7)}"
                    f" {cell(ratio(door, f'{prefix}-memcpy/{size}'), 7)}"
                    f" {cell(ratio(f'{prefix}-window-top-left/{case}', door), 9)}"
                    f" {cell(ratio(f'{prefix}-window-middle/{case}', door), 7)} ")
        print(row.rstrip())
    sizes = dict.fromkeys(case.split("/")[0] for case in ofx_cases)
    for prefix, _ in Ofx:
        for size in sizes:
            here = [c for c in ofx_cases if c.startswith(size + "/") and f"{prefix}/{c}" in shown]
            if not here:
                continue
            line = f"  {prefix} {size}:"
            if f"{prefix}-memcpy/{size}" in shown:
                line += f" memcpy {fmt_time(f'{prefix}-memcpy/{size}', 0)},"
            by_floors = {c: by_floor(prefix, c) for c in here}
            by_floors = {c: r for c, r in by_floors.items() if r is not None}
            if by_floors:
                worst = max(by_floors, key=by_floors.get)
                line += (f" x floor {min(by_floors.values()):.2f}-{max(by_floors.values()):.2f}"
                         f" (worst {worst.partition('/')[2]}),")
            by_twin = {c: ratio(f"{prefix}/{c}", f"{prefix}-bytes-only/{c}") for c in here}
            by_twin = {c: r for c, r in by_twin.items() if r is not None}
            if by_twin:
                worst = max(by_twin, key=by_twin.get)
                line += (f" x twin {min(by_twin.values()):.2f}-{max(by_twin.values()):.2f}"
                         f" (worst {worst.partition('/')[2]})")
            by_copy = [r for r in (ratio(f"{prefix}/{c}", f"{prefix}-memcpy/{size}") for c in here)
                       if r is not None]
            if by_copy:
                line += f", x copy {min(by_copy):.2f}-{max(by_copy):.2f}"
            for window in OfxWindows:
                parts = [r for r in (ratio(f"{prefix}-window-{window}/{c}", f"{prefix}/{c}")
                                     for c in here) if r is not None]
                if parts:
                    line += f", {window} window x whole {min(parts):.2f}-{max(parts):.2f}"
            print(line)
    print()

# The OpenFX door on N threads of the host's multithread suite (ofx32-threads8/...) beside its
# frame on one, the N-thread floor, and a plain cross-fade of the same frames split the same way
# (ofx32-crossfade-threads1/ and -threads8/): the door's speed-up, its time over the floor on as
# many threads, and over the cross-fade on as many threads (below 1: faster).
threaded = [(prefix, case) for prefix, _ in Ofx for case in ofx_cases
            if f"{prefix}-threads8/{case}" in shown]
if threaded:
    print("OpenFX door on threads: its frame on 1 and 8 of the host's threads, the 8-thread floor,"
          "\nand a cross-fade of the same frames on 1 and 8 threads.")
    print(f"{'case':38} {'1 thread':>9} {'8 threads':>10} {'1 / 8':>6} {'floor 8':>9}"
          f" {'x floor':>8} {'x fade 1':>9} {'x fade 8':>9}")
    summary = {}
    for prefix, case in threaded:
        size = case.split("/")[0]
        one, eight = f"{prefix}/{case}", f"{prefix}-threads8/{case}"
        floor8 = f"{FloorPrefix[prefix]}-threads8/{case.rsplit('/', 1)[0]}"
        fade1, fade8 = f"{prefix}-crossfade-threads1/{size}", f"{prefix}-crossfade-threads8/{size}"
        figures = (ratio(one, eight), ratio(eight, floor8), ratio(one, fade1), ratio(eight, fade8))
        print(f"{prefix + '/' + case:38} {fmt_time(one)} {fmt_time(eight, 10)}"
              f" {cell(figures[0], 6)} {fmt_time(floor8)} {cell(figures[1], 8)}"
              f" {cell(figures[2], 9)} {cell(figures[3], 9)}")
        for column, value in enumerate(figures):
            if value is not None:
                summary.setdefault((prefix, size), [[] for _ in figures])[column].append(value)
    for (prefix, size), columns in summary.items():
        names = ("1 / 8", "8 threads x floor 8", "x cross-fade on 1", "x cross-fade on 8")
        print(f"  {prefix} {size}: " + ", ".join(
            f"{name} {min(values):.2f}-{max(values):.2f} (median {statistics.median(values):.2f})"
            for name, values in zip(names, columns) if values))
    print()

# The scaler: each shape's time through ScaleRect (ds), each kernel's, and the peers'.
scalers = [n for n in shown if n.endswith("/ds")]
if scalers:
    kernels = ["stepping", "gather", "ssse3", "avx2"]
    peers = [p for p in ("baseline", "opencv", "swscale")
             if any(f"{n[:-3]}/{p}" in shown for n in scalers)]
    print("Scaler shapes: the time through ScaleRect (ds), as a multiple of one frame's memcpy,"
          "\neach kernel's time, and each peer's time over ds's (the speed-up).")
    print(f"{'shape':36} {'ds':>9} {'GB/s':>6} {'x memcpy':>9} "
          + " ".join(f"{k:>12}" for k in kernels) + " " + " ".join(f"{p:>9}" for p in peers))
    for name in scalers:
        case = name[: -len("/ds")]
        size = re.search(r"/(\d+x\d+)->", case).group(1)
        copy = ("memcpy32/" if case.startswith("scale32/") else "memcpy/") + size
        print(f"{case:36} {fmt_time(name)} {shown[name]['bytes_per_second'] / 1e9:6.2f} "
              f"{cell(ratio(name, copy), 9)} "
              + " ".join(fmt_time(f"{case}/kernel-{k}", 12) for k in kernels) + " "
              + " ".join(f"{(f'{ns(p_) / ns(name):.2f}x' if p_ in shown else ''):>9}"
                         for p_ in (f"{case}/{p}" for p in peers)))
    # The same shrink in both pixel sizes: output pixels per nanosecond, and the 4-byte time per
    # pixel as a multiple of the 3-byte one.
    pairs = [n for n in scalers if n.startswith("scale/") and "scale32/" + n[6:] in shown]
    if pairs:
        print("output Gpixel/s, 3-byte and 4-byte pixels; time per pixel 4-byte / 3-byte:")
        for name in pairs:
            wide = "scale32/" + name[len("scale/"):]
            pixels = lambda n, size: shown[n]["bytes_per_second"] / size / 1e9
            print(f"  {name[len('scale/'):-3]:32} {pixels(name, 3):6.2f} {pixels(wide, 4):6.2f}"
                  f"  {pixels(name, 3) / pixels(wide, 4):5.2f}x")
