#!/usr/bin/env python3
"""Times whole renders of a set of scenes at two sizes and prints a table:
wall time, primary rays per second, all rays per second and peak memory, each
the median of several runs.  With --large, times instead the grid of 144
spheres at 2560x1600 and 10 000 spheres in one list at 1280x800, on one CPU
(the process's affinity mask holds one) and on every CPU."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import bench_scenes  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def scene_set():
    scenes = [("demo", open(os.path.join(ROOT, "scenes", "demo.scn")).read())]
    scenes.append(("grid of 25 spheres", bench_scenes.sphere_grid(5, 5)))
    scenes.append(("grid of 144 spheres", bench_scenes.sphere_grid(12, 12)))
    scenes.append(("1000 spheres in boxes", bench_scenes.boxed_spheres(1000, 10)))
    showcase = os.path.join(ROOT, "scenes", "showcase.scn")
    if os.path.exists(showcase):
        scenes.append(("showcase", open(showcase).read()))
    return scenes


def large_scene_set():
    return [("grid of 144 spheres", bench_scenes.sphere_grid(12, 12), 2560, 1600),
            ("10000 spheres, one list", bench_scenes.sphere_list(100), 1280, 800)]


def report_number(report, label):
    match = re.search(re.escape(label) + r"\s*:\s*(\d+)", report)
    return int(match.group(1)) if match else 0


def main():
    args = [a for a in sys.argv[1:] if a != "--large"]
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build-bench", "lumivex"))
    runs = int(os.environ.get("LUMIVEX_BENCH_RUNS", "5"))
    if "--large" in sys.argv[1:]:
        return time_large_scenes(program, max(1, runs // 5))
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
                print(f"{name:<24} {width:>5}x{height:<4} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{rays / wall:>12.0f} {statistics.median(peaks) / 1024:>8.1f}")


def time_large_scenes(program, runs):
    every_cpu = sorted(os.sched_getaffinity(0))
    print(f"{'scene':<24} {'size':>10} {'CPUs':>5} {'wall s':>8} {'primary/s':>12} {'peak MB':>8}")
    with tempfile.TemporaryDirectory() as workdir:
        for name, scene, width, height in large_scene_set():
            for cpus in ([every_cpu[0]], every_cpu):
                walls, peaks, report = [], [], ""
                for _ in range(runs):
                    wall, peak_kb, report = run_once(program, scene, width, height, workdir, cpus)
                    walls.append(wall)
                    peaks.append(peak_kb)
                wall = statistics.median(walls)
                primary = report_number(report, "Primary")
                print(f"{name:<24} {width:>5}x{height:<4} {len(cpus):>5} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{statistics.median(peaks) / 1024:>8.1f}")


def run_once(program, scene, width, height, workdir, cpus=None):
    """One render: wall seconds, peak resident kilobytes (the child's own, from
    wait4) and the statistics report.  cpus, if given, is the child's
    affinity mask."""
    with tempfile.TemporaryFile() as scene_file:
        scene_file.write(scene.encode())
        scene_file.seek(0)
        start = time.perf_counter()
        limit = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        child = subprocess.Popen([program, "-xres", str(width), "-yres", str(height)], cwd=workdir,
                                 stdin=scene_file, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 preexec_fn=limit)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.stdout.close()
    if status != 0:
        raise SystemExit(f"render of a benchmark scene failed:\n{out.decode()}")
    return wall, usage.ru_maxrss, out.decode()


if __name__ == "__main__":
    main()
