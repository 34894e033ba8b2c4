#!/usr/bin/env python3
"""Whole runs on a generated mesh, against POV-Ray on the same mesh.

    python3 bench/mesh_benchmarks.py BUILD_DIR [N ...]

For each N (default 224 and 708: 100 352 and 1 002 528 triangles) a height
field of 2 N^2 triangles is written as an OBJ file (scripts/make_model.py),
imported once with BUILD_DIR/lumivex-import -scene (timed), and rendered at
1920x1080 with square pixels by BUILD_DIR/lumivex on all CPUs and on one;
then the same mesh, written as a mesh2 with the same camera, lamps, floor and
sky, is rendered by POV-Ray (Debian povray) on all CPUs.  Each figure is the
wall time of the whole run (reading the scene included) and the peak
resident memory, from GNU time.  LUMIVEX_BENCH_ONE_CPU=0 skips the one-CPU runs.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(command, **kwargs):
    """Wall seconds, peak MB, processor seconds (user and system) and the
    error stream of a command, by GNU time."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr[-2000:]))
    wall, peak, user, system = result.stderr.strip().splitlines()[-1].split()
    return float(wall), int(peak) // 1024, float(user) + float(system), result.stderr


def vector(text):
    return [float(v) for v in text.split()]


def pov_scene(obj_path, scn_text):
    """The mesh of the OBJ as a mesh2, with the lumivex scene's surroundings."""
    vertices, faces = [], []
    with open(obj_path) as f:
        for line in f:
            if line.startswith("v "):
                vertices.append(line.split()[1:4])
            elif line.startswith("f "):
                faces.append([int(i) - 1 for i in line.split()[1:4]])
    eye, look = [vector(v) for v in re.search(r"OBSERVER \( POS \( ([^)]*) \) LOOKAT \( ([^)]*) \)", scn_text).groups()]
    lamps = re.findall(r"LAMP \( POS \( ([^)]*) \) RADIUS \S+ DIST (\S+)(?: AMB \( ([^)]*) \))?", scn_text)
    floor_y = float(re.search(r"PARALLELOGRAM \( POS \( \S+ (\S+)", scn_text).group(1))
    # lumivex at -aspect square reaches 35/FOC_LENGTH up and down at unit distance
    foc = float(re.search(r"FOC_LENGTH (\S+)", scn_text).group(1))
    half_height = 35.0 / foc
    angle = 2 * math.degrees(math.atan(half_height * 1920 / 1080))
    out = ["#version 3.7;", "global_settings { assumed_gamma 1.0 }",
           "camera { location <%g, %g, %g> look_at <%g, %g, %g> right -x*1920/1080 angle %g }" % (*eye, *look, angle),
           "sky_sphere { pigment { gradient y color_map { [0 rgb <0.8, 0.87, 1>] [1 rgb <0.15, 0.3, 0.75>] } } }"]
    for pos, dist, colour in lamps:
        c = colour if colour else "1 1 1"
        out.append("light_source { <%s> rgb <%s> }" % (", ".join(pos.split()), ", ".join(c.split())))
    out.append("plane { y, %g pigment { rgb <0.8, 0.78, 0.72> } finish { ambient 0.15 diffuse 1 } }" % floor_y)
    out.append("mesh2 {")
    out.append("vertex_vectors { %d," % len(vertices))
    out.append(",\n".join("<%s,%s,%s>" % tuple(v) for v in vertices))
    out.append("}")
    out.append("face_indices { %d," % len(faces))
    out.append(",\n".join("<%d,%d,%d>" % tuple(f) for f in faces))
    out.append("}")
    out.append("pigment { rgb 0.6 } finish { ambient 0.15 diffuse 1 } }")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    sizes = [int(n) for n in sys.argv[2:]] or [224, 708]
    one_cpu = os.environ.get("LUMIVEX_BENCH_ONE_CPU", "1") != "0"
    cpus = len(os.sched_getaffinity(0))
    print("cores: %d; load average before: %s" % (cpus, open("/proc/loadavg").read().split()[0]))
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for n in sizes:
            obj = os.path.join(scratch, "hills%d.obj" % n)
            scn = os.path.join(scratch, "hills%d.scn" % n)
            with open(obj, "w") as f:
                subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_model.py"), "heightfield", str(n)],
                               stdout=f, check=True)
            imported = timed([os.path.join(build, "lumivex-import"), obj, "-scene", "-o", scn])
            scn_text = open(scn).read()
            render = [os.path.join(build, "lumivex"), scn, "-xres", "1920", "-yres", "1080", "-aspect", "square",
                      "-progress", "none", "-o", os.path.join(scratch, "l.png")]
            tiny = timed(render[:2] + ["-xres", "2", "-yres", "1", "-progress", "none", "-o",
                                       os.path.join(scratch, "t.png")])
            every = timed(render)
            single = timed(render + ["-threads", "1"]) if one_cpu else None
            pov = os.path.join(scratch, "hills%d.pov" % n)
            with open(pov, "w") as f:
                f.write(pov_scene(obj, scn_text))
            povray = timed(["povray", "-D", "+W1920", "+H1080", "+WT%d" % cpus, "+I" + pov,
                            "+O" + os.path.join(scratch, "p.png")], cwd=scratch)
            parse = re.search(r"Parse Time:\s+(\d+) hours\s+(\d+) minutes\s+(\d+) seconds \((\d+\.\d+) seconds\)",
                              povray[3])
            rows.append((2 * n * n, os.path.getsize(scn), imported, tiny, every, single, povray,
                         parse.group(4) if parse else "?"))
    print("load average after: %s" % open("/proc/loadavg").read().split()[0])
    print()
    print("Each cell: wall seconds / processor seconds (user + system), peak memory.")
    print()
    print("| triangles | scene text | import | lumivex reading (2x1 image) | lumivex all CPUs | lumivex one CPU "
          "| POV-Ray all CPUs (parse) | lumivex / POV-Ray, wall | memory lumivex / POV-Ray |")
    print("|---|---|---|---|---|---|---|---|---|")
    cell = lambda r: "%.2f / %.2f s, %d MB" % (r[0], r[2], r[1])
    for t, size, imp, tiny, every, single, pov, parse in rows:
        print("| %d | %.0f MB | %s | %s | %s | %s | %s (parse %s s) | %.2f | %.2f |"
              % (t, size / 1e6, cell(imp), cell(tiny), cell(every), cell(single) if single else "-", cell(pov),
                 parse, every[0] / pov[0], every[1] / pov[1]))


main()
