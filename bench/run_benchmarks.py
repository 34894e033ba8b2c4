#!/usr/bin/env python3
"""Times whole renders of a set of scenes at two sizes and prints a table:
wall time, primary rays per second, all rays per second and peak memory, each
the median of several runs.  Then the showcase at 3840x2160 written as TARGA
and as PNG at several zlib levels, in one run side by side: wall time, peak
memory and file size.  Peak memory is the renderer's own, measured by GNU time
(the Debian package time); without it the column shows "-"."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import bench_scenes  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A child of this script starts as a copy of it, and its peak resident size
# counts that copy: only a small parent such as GNU time sees the renderer's own.
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


def scene_set():
    scenes = [("demo", open(os.path.join(ROOT, "scenes", "demo.scn")).read())]
    scenes.append(("grid of 25 spheres", bench_scenes.close_sphere_grid(5, 5)))
    scenes.append(("grid of 144 spheres", bench_scenes.close_sphere_grid(12, 12)))
    scenes.append(("1000 spheres in boxes", bench_scenes.boxed_spheres(1000, 10)))
    showcase = os.path.join(ROOT, "scenes", "showcase.scn")
    if os.path.exists(showcase):
        scenes.append(("showcase", open(showcase).read()))
    return scenes


def report_number(report, label):
    match = re.search(re.escape(label) + r"\s*:\s*(\d+)", report)
    return int(match.group(1)) if match else 0


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench", "lumivex"))
    runs = int(os.environ.get("LUMIVEX_BENCH_RUNS", "5"))
    sizes = [(640, 400), (1280, 800)]
    print(f"{'scene':<24} {'size':>10} {'wall s':>8} {'primary/s':>12} {'rays/s':>12} {'peak MB':>8}")
    with tempfile.TemporaryDirectory() as workdir:
        for name, scene in scene_set():
            for width, height in sizes:
                walls, peaks, report = [], [], ""
                for _ in range(runs):
                    wall, peak_kb, report = run_once(program, scene, width, height, workdir)
                    walls.append(wall)
                    peaks.append(peak_kb)
                wall = statistics.median(walls)
                primary = report_number(report, "Primary")
                rays = report_number(report, "Rays traced")
                peak = peak_column(peaks)
                print(f"{name:<24} {width:>5}x{height:<4} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{rays / wall:>12.0f} {peak}")
        compare_formats(program, runs, workdir)


def peak_column(peaks):
    return f"{statistics.median(peaks) / 1024:>8.1f}" if None not in peaks else f"{'-':>8}"


# The image formats compared at 3840x2160: (label, output name, extra options).
OUTPUT_FORMATS = [
    ("TARGA", "out.tga", []),
    ("PNG level 1 (default)", "out.png", []),
    ("PNG level 6", "out.png", ["-png-level", "6"]),
    ("PNG level 9", "out.png", ["-png-level", "9"]),
]


def compare_formats(program, runs, workdir):
    showcase = os.path.join(ROOT, "scenes", "showcase.scn")
    if not os.path.exists(showcase):
        return
    scene = open(showcase).read()
    width, height = 3840, 2160
    print()
    print(f"showcase at {width}x{height}, output formats (median of {runs} runs)")
    print(f"{'format':<24} {'wall s':>8} {'peak MB':>8} {'file MB':>8}")
    for label, name, options in OUTPUT_FORMATS:
        walls, peaks = [], []
        for _ in range(runs):
            wall, peak_kb, _ = run_once(program, scene, width, height, workdir,
                                        ["-aspect", "square", "-o", name] + options)
            walls.append(wall)
            peaks.append(peak_kb)
        size = os.path.getsize(os.path.join(workdir, name))
        print(f"{label:<24} {statistics.median(walls):>8.3f} {peak_column(peaks)} {size / 1e6:>8.2f}")


def run_once(program, scene, width, height, workdir, options=()):
    """One render: wall seconds, the renderer's peak resident kilobytes (None
    without GNU time) and the statistics report."""
    command = [program, "-xres", str(width), "-yres", str(height), *options]
    peak_file = os.path.join(workdir, "peak-kb")
    if GNU_TIME:
        command = [GNU_TIME, "-f", "%M", "-o", peak_file] + command
    with tempfile.TemporaryFile() as scene_file:
        scene_file.write(scene.encode())
        scene_file.seek(0)
        start = time.perf_counter()
        child = subprocess.run(command, cwd=workdir, stdin=scene_file, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    if child.returncode != 0:
        raise SystemExit(f"render of a benchmark scene failed:\n{child.stdout.decode()}")
    peak_kb = int(open(peak_file).read().split()[-1]) if GNU_TIME else None
    return wall, peak_kb, child.stdout.decode()


if __name__ == "__main__":
    main()
