#!/usr/bin/env python3
"""Writes a model as an OBJ file on standard output, for the gallery and the
benchmarks of lumivex-import.

    scripts/make_model.py torus SEGMENTS RINGS       a torus, radii 1 and 0.4, Y-up
    scripts/make_model.py heightfield N              rolling hills on an N by N grid
                                                     of squares, 2 N^2 triangles, Y-up
"""
import math
import sys


def torus(segments, rings):
    out = []
    for i in range(segments):
        a = 2 * math.pi * i / segments
        for j in range(rings):
            b = 2 * math.pi * j / rings
            r = 1 + 0.4 * math.cos(b)
            out.append("v %.6f %.6f %.6f" % (r * math.cos(a), 0.4 * math.sin(b), r * math.sin(a)))
    for i in range(segments):
        for j in range(rings):
            p = i * rings + j + 1
            q = ((i + 1) % segments) * rings + j + 1
            p2 = i * rings + (j + 1) % rings + 1
            q2 = ((i + 1) % segments) * rings + (j + 1) % rings + 1
            out.append("f %d %d %d %d" % (p, p2, q2, q))
    return out


def heightfield(n):
    out = []
    for i in range(n + 1):
        for j in range(n + 1):
            x = -1 + 2 * i / n
            z = -1 + 2 * j / n
            y = 0.08 * math.sin(7 * x) * math.cos(5 * z) + 0.05 * math.sin(13 * (x + z))
            out.append("v %.6f %.6f %.6f" % (x, y, z))
    for i in range(n):
        for j in range(n):
            p = i * (n + 1) + j + 1
            out.append("f %d %d %d" % (p, p + 1, p + n + 2))
            out.append("f %d %d %d" % (p, p + n + 2, p + n + 1))
    return out


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else ""
    if kind == "torus" and len(sys.argv) == 4:
        lines = torus(int(sys.argv[2]), int(sys.argv[3]))
    elif kind == "heightfield" and len(sys.argv) == 3:
        lines = heightfield(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
    sys.stdout.write("\n".join(lines) + "\n")


main()
