#!/usr/bin/python3
"""The Python module's speed, measured side by side in one run:

  pillow     kalvero.render("Kalvero", width=592, height=163) against Pillow's
             ImageDraw.text of the same text, font (Liberation Sans, which the
             engine draws for Arial, 33 pt = 44 px) and canvas, a new image each
  overhead   the module's cost per call over the C call it makes: the same
             render through libkalvero's C API (kalvero-bench's BM_LibRender/0,
             BM_LibRenderWithOptions, BM_LibRenderTiny) against kalvero.render
             with a style, with the options as keywords, and of a render so
             small that only the calls cost
  many       render_many of 10,000 badges (examples/badge.art) on one thread
             and on every core

Usage (after scripts/build):
  PYTHONPATH=build/python bench/python_bench.py [--bench build/bench/kalvero-bench] [--only pillow|overhead|many]

Each figure is the best of several rounds, per call; the machine should be
otherwise idle.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

import kalvero

ROOT = pathlib.Path(__file__).resolve().parents[1]
FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def per_call(function, calls, rounds):
    """The best time of one call, over rounds of calls calls each, in µs."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            function()
        best = min(best, (time.perf_counter() - start) / calls)
    return best * 1e6


def side_by_side(functions, calls, rounds):
    """per_call of each function, their rounds taken in turn."""
    best = {name: float("inf") for name in functions}
    for _ in range(rounds):
        for name, function in functions.items():
            best[name] = min(best[name], per_call(function, calls, 1))
    return best


def pillow():
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(FONT, 44)

    def draw_pillow():
        image = Image.new("RGB", (592, 163), "white")
        ImageDraw.Draw(image).text((296, 81), "Kalvero", font=font, fill="black", anchor="mm")
        return image

    def draw_kalvero():
        return kalvero.render("Kalvero", width=592, height=163)

    best = side_by_side({"Pillow": draw_pillow, "kalvero": draw_kalvero}, 500, 10)
    print(f"pillow: Pillow ImageDraw.text {best['Pillow']:.1f} µs, kalvero.render {best['kalvero']:.1f} µs: "
          f"{best['Pillow'] / best['kalvero']:.1f} times as fast")


def overhead(bench):
    done = subprocess.run([bench, "--benchmark_filter=^BM_LibRender(/0|WithOptions|Tiny)$", "--benchmark_format=json",
                           "--benchmark_repetitions=10", "--benchmark_min_time=0.2"],
                          capture_output=True, text=True, check=True)
    c = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            name = run["run_name"]
            c[name] = min(c.get(name, float("inf")), run["real_time"])  # µs, as the benchmark's unit
    style = kalvero.Style(width=592, height=163)
    tiny = kalvero.Style(width=4, height=4, size=1)
    best = side_by_side({"style": lambda: kalvero.render("Kalvero", style),
                         "options": lambda: kalvero.render("Kalvero", width=592, height=163),
                         "tiny": lambda: kalvero.render("x", tiny)}, 2000, 10)
    for name, bench_name, what in [("tiny", "BM_LibRenderTiny", "a render that costs next to nothing"),
                                   ("style", "BM_LibRender/0", "the preview with a style"),
                                   ("options", "BM_LibRenderWithOptions", "the preview with keywords")]:
        print(f"overhead: {what}: {best[name]:.1f} µs against the C call's {c[bench_name]:.1f} µs: "
              f"{best[name] - c[bench_name]:+.1f} µs a call")


def many():
    style = kalvero.Style.load(ROOT / "examples" / "badge.art")
    texts = [f"Guest {n}" for n in range(1, 10001)]
    cores = len(os.sched_getaffinity(0))
    kalvero.render_many(texts, style)  # the fonts, caches and memory warm
    times, busy = {1: float("inf"), cores: float("inf")}, {}
    for _ in range(5):  # in turn, so that both meet the machine as it is
        for jobs in (1, cores):
            cpu, start = time.process_time(), time.perf_counter()
            kalvero.render_many(texts, style, jobs=jobs)
            wall = time.perf_counter() - start
            if wall < times[jobs]:
                times[jobs], busy[jobs] = wall, (time.process_time() - cpu) / wall
    print(f"many: 10,000 badges in {times[1]:.2f} s on 1 thread, {times[cores]:.2f} s on {cores} "
          f"({busy[cores]:.1f} cores busy): {times[1] / times[cores]:.1f} times as fast")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default=str(ROOT / "build" / "bench" / "kalvero-bench"))
    parser.add_argument("--only", choices=["pillow", "overhead", "many"])
    args = parser.parse_args()
    if args.only in (None, "pillow"):
        pillow()
    if args.only in (None, "overhead"):
        overhead(args.bench)
    if args.only in (None, "many"):
        many()


if __name__ == "__main__":
    sys.exit(main())
