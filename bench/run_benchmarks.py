#!/usr/bin/env python3
"""Times whole renders of a set of scenes at two sizes and prints a table:
wall time, primary rays per second, all rays per second and peak memory, each
the median of several runs.  Peak memory is the renderer's own, measured by
GNU time (the Debian package time); without it the column shows "-"."""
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
                peak = f"{statistics.median(peaks) / 1024:>8.1f}" if None not in peaks else f"{'-':>8}"
                print(f"{name:<24} {width:>5}x{height:<4} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{rays / wall:>12.0f} {peak}")


def run_once(program, scene, width, height, workdir):
    """One render: wall seconds, the renderer's peak resident kilobytes (None
    without GNU time) and the statistics report."""
    command = [program, "-xres", str(width), "-yres", str(height)]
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
