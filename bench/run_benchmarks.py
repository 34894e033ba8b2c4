#!/usr/bin/env python3
"""Times whole renders of a set of scenes at two sizes and prints a table:
wall time, primary rays per second, all rays per second and peak memory, each
the median of several runs.  Then the showcase at 3840x2160 written as TARGA
and as PNG at several zlib levels, in one run side by side: wall time, peak
memory and file size.  Peak memory is the renderer's own, measured by GNU time
(the Debian package time); without it the column shows "-".

With --before TREE (a source tree of an earlier version, built in TREE/build),
it also renders long lists of objects at 1280x800 with both versions, one
thread and all threads, before and after in turn, and prints both times side
by side; it fails when the two disagree on any byte of the report or image.

With --aa, times only the showcase at 640x400 with one ray per pixel, with
-aa 3 and with -aa 3 -aathreshold 16, in turn in one run, and prints each
against one ray per pixel (the same table ends the default run).

With --large, times instead the grid of 144 spheres at 2560x1600 and 10 000
spheres in one list at 1280x800, on one CPU (the process's affinity mask holds
one) and on every CPU.

With --scaling and --before TREE, renders the grid of 144 spheres (or the
scene file given with --scene) at 2560x1600 with both versions, in turn: one
thread on one CPU, and a thread for every CPU; it prints the medians of the
whole process's wall time and processor seconds, the speed-up of every CPU
over one, and the load average around the table; it fails when the two
versions disagree on any byte of the report or image."""
import argparse
import os
import re
import resource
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


# The anti-aliasing forms of the showcase: (label, extra options).
ANTIALIASING = [
    ("one ray per pixel", []),
    ("-aa 3", ["-aa", "3"]),
    ("-aa 3 -aathreshold 16", ["-aa", "3", "-aathreshold", "16"]),
]


def scene_set():
    """(name, scene text, extra options) of every render of the scene table."""
    scenes = [("demo", open(os.path.join(ROOT, "scenes", "demo.scn")).read(), [])]
    scenes.append(("grid of 25 spheres", bench_scenes.close_sphere_grid(5, 5), []))
    scenes.append(("grid of 144 spheres", bench_scenes.close_sphere_grid(12, 12), []))
    scenes.append(("1000 spheres in boxes", bench_scenes.boxed_spheres(1000, 10), []))
    showcase = os.path.join(ROOT, "scenes", "showcase.scn")
    if os.path.exists(showcase):
        text = open(showcase).read()
        scenes.append(("showcase", text, []))
        scenes.append(("showcase -aa 3", text, ["-aa", "3"]))
        scenes.append(("showcase -aa 3 adaptive", text, ["-aa", "3", "-aathreshold", "16"]))
    return scenes


def large_scene_set():
    return [("grid of 144 spheres", bench_scenes.close_sphere_grid(12, 12), 2560, 1600),
            ("10000 spheres, one list", bench_scenes.sphere_list(100), 1280, 800)]


def report_number(report, label):
    match = re.search(re.escape(label) + r"\s*:\s*(\d+)", report)
    return int(match.group(1)) if match else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build-bench", "lumivex"))
    parser.add_argument("--before", help="source tree of the earlier version, built in TREE/build")
    parser.add_argument("--lists-only", action="store_true", help="only the before and after table")
    parser.add_argument("--large", action="store_true", help="only the two large scenes, on one CPU and on all")
    parser.add_argument("--aa", action="store_true", help="only the showcase's anti-aliasing table")
    parser.add_argument("--scaling", action="store_true", help="one CPU against all, before and after")
    parser.add_argument("--scene", help="the scene file of --scaling")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    runs = int(os.environ.get("LUMIVEX_BENCH_RUNS", "5"))
    if args.large:
        return time_large_scenes(program, max(1, runs // 5))
    if args.scaling:
        if not args.before:
            raise SystemExit("--scaling needs --before TREE")
        return scaling_table(os.path.abspath(args.before), program, runs, args.scene)
    if args.aa:
        return antialiasing_table(program, runs)
    if not args.lists_only:
        scene_table(program, runs)
        antialiasing_table(program, runs)
    if args.before:
        lists_table(os.path.abspath(args.before), os.path.dirname(program), runs)


def scene_table(program, runs):
    sizes = [(640, 400), (1280, 800)]
    print(f"{'scene':<26} {'size':>10} {'wall s':>8} {'primary/s':>12} {'rays/s':>12} {'peak MB':>8}")
    with tempfile.TemporaryDirectory() as workdir:
        for name, scene, options in scene_set():
            for width, height in sizes:
                walls, peaks, report = [], [], ""
                for _ in range(runs):
                    wall, peak_kb, report = run_once(program, scene, width, height, workdir, options)
                    walls.append(wall)
                    peaks.append(peak_kb)
                wall = statistics.median(walls)
                primary = report_number(report, "Primary")
                rays = report_number(report, "Rays traced")
                peak = peak_column(peaks)
                print(f"{name:<26} {width:>5}x{height:<4} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{rays / wall:>12.0f} {peak}")
        compare_formats(program, runs, workdir)


def antialiasing_table(program, runs, width=640, height=400):
    """The showcase one ray per pixel, with -aa 3 and adaptive, each run of
    the three in turn so that the machine's load falls on them alike."""
    showcase = os.path.join(ROOT, "scenes", "showcase.scn")
    if not os.path.exists(showcase):
        return
    scene = open(showcase).read()
    walls = {label: [] for label, _ in ANTIALIASING}
    reports = {}
    with tempfile.TemporaryDirectory() as workdir:
        for _ in range(runs):
            for label, options in ANTIALIASING:
                wall, _, reports[label] = run_once(program, scene, width, height, workdir, options)
                walls[label].append(wall)
    print()
    print(f"showcase at {width}x{height}, anti-aliasing (median of {runs} runs, every thread)")
    print(f"{'form':<24} {'wall s':>8} {'x one ray':>10} {'primary':>10} {'rays traced':>12}")
    one_ray = statistics.median(walls[ANTIALIASING[0][0]])
    for label, _ in ANTIALIASING:
        wall = statistics.median(walls[label])
        print(f"{label:<24} {wall:>8.3f} {wall / one_ray:>9.2f}x {report_number(reports[label], 'Primary'):>10} "
              f"{report_number(reports[label], 'Rays traced'):>12}")


def time_large_scenes(program, runs):
    every_cpu = sorted(os.sched_getaffinity(0))
    print(f"{'scene':<24} {'size':>10} {'CPUs':>5} {'wall s':>8} {'primary/s':>12} {'peak MB':>8}")
    with tempfile.TemporaryDirectory() as workdir:
        for name, scene, width, height in large_scene_set():
            for cpus in ([every_cpu[0]], every_cpu):
                walls, peaks, report = [], [], ""
                for _ in range(runs):
                    wall, peak_kb, report = run_once(program, scene, width, height, workdir, cpus=cpus)
                    walls.append(wall)
                    peaks.append(peak_kb)
                wall = statistics.median(walls)
                primary = report_number(report, "Primary")
                print(f"{name:<24} {width:>5}x{height:<4} {len(cpus):>5} {wall:>8.3f} {primary / wall:>12.0f} "
                      f"{peak_column(peaks)}")


def scaling_table(before_tree, after_program, runs, scene_path=None):
    """One thread on one CPU against a thread for every CPU, before and after
    in turn, at 2560x1600: whole-process wall time and processor seconds."""
    scene = open(scene_path).read() if scene_path else bench_scenes.close_sphere_grid(12, 12)
    every_cpu = sorted(os.sched_getaffinity(0))
    forms = {"1": (["-threads", "1"], [every_cpu[min(3, len(every_cpu) - 1)]]),
             "all": (["-threads", str(len(every_cpu))], every_cpu)}
    programs = {"before": os.path.join(before_tree, "build", "lumivex"), "after": after_program}
    walls = {(v, f): [] for v in programs for f in forms}
    cpu_seconds = {(v, f): [] for v in programs for f in forms}
    outputs = {}
    loads = [os.getloadavg()[0]]
    with tempfile.TemporaryDirectory() as workdir:
        image = os.path.join(workdir, "scaling.tga")
        for _ in range(runs):
            for form, (options, cpus) in forms.items():
                for version, program in programs.items():
                    used = resource.getrusage(resource.RUSAGE_CHILDREN)
                    wall, _, report = run_once(program, scene, 2560, 1600, workdir,
                                               options=options + ["-o", image], cpus=cpus)
                    now = resource.getrusage(resource.RUSAGE_CHILDREN)
                    walls[version, form].append(wall)
                    cpu_seconds[version, form].append(now.ru_utime + now.ru_stime - used.ru_utime - used.ru_stime)
                    outputs[version, form] = (report.replace(image, ""), open(image, "rb").read())
            loads.append(os.getloadavg()[0])
    print(f"grid at 2560x1600, {len(every_cpu)} CPUs, {runs} runs each, load average "
          f"{min(loads):.1f} to {max(loads):.1f}")
    print(f"{'version':<8} {'1 CPU s':>8} {'CPU s':>7} {'all CPUs s':>11} {'CPU s':>7} {'speed-up':>9}")
    for version in programs:
        one = statistics.median(walls[version, "1"])
        every = statistics.median(walls[version, "all"])
        print(f"{version:<8} {one:>8.3f} {statistics.median(cpu_seconds[version, '1']):>7.2f} {every:>11.3f} "
              f"{statistics.median(cpu_seconds[version, 'all']):>7.2f} {one / every:>8.1f}x")
    if len(set(outputs.values())) != 1:
        raise SystemExit("the versions or the thread counts disagree on the report or the image")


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


def list_scenes():
    return [
        ("100 spheres", bench_scenes.close_sphere_grid(10, 10)),
        ("1 000 spheres", bench_scenes.close_sphere_grid(40, 25)),
        ("10 000 spheres", bench_scenes.close_sphere_grid(100, 100)),
        ("10 000 mixed, REMOVE", bench_scenes.mixed_objects(100, 100)),
    ]


def threads_program(tree, build_dir, out_dir):
    """A program that takes the thread count first.  A tree built as one
    library (before the rooms) gets the driver built against it; a tree of
    rooms has -threads, so a wrapper passes the count on to its program."""
    out = os.path.join(out_dir, "lumivex-threads-" + os.path.basename(tree.rstrip("/")))
    core = os.path.join(build_dir, "liblumivex_core.a")
    if os.path.exists(core):
        subprocess.run(["g++", "-std=c++20", "-O2", "-ffp-contract=off", "-I", os.path.join(tree, "src"),
                        os.path.join(ROOT, "bench", "threads_main.cpp"), core, "-pthread", "-o", out], check=True)
        return out
    with open(out, "w") as wrapper:
        wrapper.write(f'#!/bin/sh\nthreads="$1"\nshift\nexec "{os.path.join(build_dir, "lumivex")}" '
                      f'-threads "$threads" "$@"\n')
    os.chmod(out, 0o755)
    return out


def lists_table(before_tree, after_build, runs):
    """Long lists at 1280x800: the earlier version and this one, in turn."""
    with tempfile.TemporaryDirectory() as workdir:
        before_build = os.path.join(before_tree, "build")
        programs = {
            "before": {"all": os.path.join(before_build, "lumivex"),
                       "1": threads_program(before_tree, before_build, workdir)},
            "after": {"all": os.path.join(after_build, "lumivex"),
                      "1": threads_program(ROOT, after_build, workdir)},
        }
        print(f"\nload average before the table: {os.getloadavg()[0]:.1f} (of {os.cpu_count()} cores)")
        print(f"{'scene at 1280x800':<24} {'threads':>7} {'before s':>9} {'after s':>9} {'speed-up':>9} "
              f"{'intersect tests':>16}  same bytes")
        for name, scene in list_scenes():
            for threads in ("1", "all"):
                walls = {"before": [], "after": []}
                outputs = {}
                for _ in range(runs):
                    for version in ("before", "after"):
                        program = programs[version][threads]
                        wall, _, report, image = run_once(program, scene, 1280, 800, workdir,
                                                          threads=None if threads == "all" else 1,
                                                          keep_image=True)
                        walls[version].append(wall)
                        outputs[version] = (report, image)
                    # a long render is timed once
                    if max(walls["before"] + walls["after"]) > 20:
                        break
                same = outputs["before"] == outputs["after"]
                before = statistics.median(walls["before"])
                after = statistics.median(walls["after"])
                tests = report_number(outputs["after"][0], "Intersect tests")
                print(f"{name:<24} {threads:>7} {before:>9.3f} {after:>9.3f} {before / after:>8.1f}x "
                      f"{tests:>16}  {'yes' if same else 'NO'}", flush=True)
                if not same:
                    raise SystemExit(f"{name}: the two versions disagree")
        print(f"load average after the table: {os.getloadavg()[0]:.1f}")


def run_once(program, scene, width, height, workdir, options=(), threads=None, keep_image=False, cpus=None):
    """One render: wall seconds, the renderer's peak resident kilobytes (None
    without GNU time) and the statistics report; with keep_image also the
    image's bytes.  With threads, program is the driver that takes the thread
    count first; cpus, if given, is the child's affinity mask."""
    command = [program] + ([str(threads)] if threads is not None else [])
    command += ["-xres", str(width), "-yres", str(height), *options]
    peak_file = os.path.join(workdir, "peak-kb")
    if GNU_TIME:
        command = [GNU_TIME, "-f", "%M", "-o", peak_file] + command
    with tempfile.TemporaryFile() as scene_file:
        scene_file.write(scene.encode())
        scene_file.seek(0)
        start = time.perf_counter()
        limit = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        child = subprocess.run(command, cwd=workdir, stdin=scene_file, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, preexec_fn=limit)
        wall = time.perf_counter() - start
    if child.returncode != 0:
        raise SystemExit(f"render of a benchmark scene failed:\n{child.stdout.decode()}")
    peak_kb = int(open(peak_file).read().split()[-1]) if GNU_TIME else None
    if keep_image:
        images = sorted(f for f in os.listdir(workdir) if f.endswith(".TGA"))
        image = b"".join(open(os.path.join(workdir, f), "rb").read() for f in images)
        for f in images:
            os.remove(os.path.join(workdir, f))
        return wall, peak_kb, child.stdout.decode(), image
    return wall, peak_kb, child.stdout.decode()


if __name__ == "__main__":
    main()
