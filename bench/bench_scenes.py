"""Scenes for the whole-render benchmarks: written out as scene text."""


def floor_scene(file_name, columns, rows, patterns=()):
    """The opening statements of a grid of columns x rows objects on a floor,
    seen from above its near edge, with two lamps; patterns come before the
    floor."""
    return [
        f"FILE_NAME {file_name}",
        f"OBSERVER ( POS ( 0 {4 + columns * 0.5} -{columns + 4} ) LOOKAT ( 0 0 {rows * 0.6} ) )",
        "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )",
        "LAMP ( POS ( 10 20 -10 ) RADIUS 1 DIST 25 )",
        "LAMP ( POS ( -12 10 -4 ) RADIUS 1 DIST 12 AMB ( 0.5 0.5 0.6 ) )",
        *patterns,
        "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )",
    ]


def close_sphere_grid(columns, rows):
    """A grid of spheres of radius 0.5, 1.3 apart, on a floor with two lamps;
    every fifth sphere is a mirror.  (The micro benchmarks' grid in
    bench_scenes.cpp is a different one: radius 0.6, 1.5 apart.)"""
    lines = floor_scene("grid.tga", columns, rows)
    for i in range(columns):
        for j in range(rows):
            x = (i - (columns - 1) / 2) * 1.3
            z = j * 1.3
            if (i + j) % 5 == 0:
                finish = "MIRROR ( 0.8 0.8 0.8 ) DIFF ( 0.1 0.1 0.1 )"
            else:
                finish = f"DIFF ( {0.2 + 0.6 * i / columns:.3f} 0.5 {0.9 - 0.6 * j / rows:.3f} ) REFLECT 0.5"
            lines.append(f"SPHERE ( POS ( {x:.3f} 0.5 {z:.3f} ) RADIUS 0.5 {finish} )")
    return "\n".join(lines) + "\n"


def boxed_spheres(count=1000, per_box=10):
    """count small spheres in a cloud, grouped per_box to a bounding box."""
    lines = [
        "FILE_NAME boxes.tga",
        "OBSERVER ( POS ( 0 6 -30 ) LOOKAT ( 0 4 0 ) )",
        "SKY ( ZENITH ( 0.1 0.2 0.6 ) HORIZ ( 0.7 0.8 0.9 ) )",
        "LAMP ( POS ( 20 30 -20 ) RADIUS 1 DIST 40 )",
        "LAMP ( POS ( -20 10 -10 ) RADIUS 1 DIST 20 AMB ( 0.5 0.5 0.5 ) )",
        "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.6 0.6 0.6 ) )",
    ]
    side = 10
    n = 0
    for b in range(count // per_box):
        bx, by = b % side, b // side
        lines.append("BEGIN_BBOX")
        for k in range(per_box):
            x = (bx - side / 2) * 2.2 + (k % 3) * 0.6
            y = 0.4 + (k // 3) * 0.6 + by * 0.9
            z = by * 1.5 + (k % 2) * 0.5
            lines.append(f"  SPHERE ( POS ( {x:.2f} {y:.2f} {z:.2f} ) RADIUS 0.25 "
                         f"DIFF ( {0.3 + 0.07 * bx:.2f} {0.3 + 0.06 * by:.2f} 0.6 ) REFLECT 0.4 )")
            n += 1
        lines.append("END_BBOX")
    return "\n".join(lines) + "\n"


def mixed_objects(columns=100, rows=100):
    """columns x rows objects in one list, spheres, triangles, rings and
    quadratics in turn, every third one with a REMOVE pattern, on a floor."""
    lines = floor_scene("mixed.tga", columns, rows, [
        "PATTERN ( NAME dots X_SIZE 0.3 Y_SIZE 0.3 CIRCLE ( RADIUS 0.08 ) )",
        "PATTERN ( NAME slots X_SIZE 0.25 Y_SIZE 0.25 RECTANGLE ( START_X 0 START_Y 0 END_X 0.1 END_Y 0.2 ) )",
    ])
    for i in range(columns):
        for j in range(rows):
            x = (i - (columns - 1) / 2) * 1.3
            z = j * 1.3
            n = i * rows + j
            colour = f"DIFF ( {0.2 + 0.6 * i / columns:.3f} 0.5 {0.9 - 0.6 * j / rows:.3f} )"
            kind = (i + j) % 4
            if kind == 0:
                shape = f"SPHERE ( POS ( {x:.3f} 0.5 {z:.3f} ) RADIUS 0.5"
                hole = "dots"
            elif kind == 1:
                shape = (f"TRIANGLE ( POS ( {x - 0.5:.3f} 0 {z:.3f} ) V1 ( 1 0 0.2 ) V2 ( 0.4 1.1 -0.1 )")
                hole = "slots"
            elif kind == 2:
                shape = (f"RING ( POS ( {x:.3f} 0.55 {z:.3f} ) V1 ( 1 0 0 ) V2 ( 0 0.8 0.6 ) "
                         "RAD_1 0.15 RAD_2 0.5")
                hole = "slots"
            else:
                shape = (f"QUADRATIC ( POS ( {x:.3f} 0 {z:.3f} ) A 1 B 0 C 1 D 0.16 "
                         "XMIN -0.5 XMAX 0.5 YMIN 0 YMAX 0.9 ZMIN -0.5 ZMAX 0.5")
                hole = "dots"
            remove = f" REMOVE {hole}" if n % 3 == 0 else ""
            lines.append(f"{shape} {colour}{remove} )")
    return "\n".join(lines) + "\n"


def sphere_list(side):
    """side x side spheres in one list, without boxes, on a floor, seen from
    above the near edge; every fifth sphere is a mirror."""
    lines = [
        "FILE_NAME list.tga",
        f"OBSERVER ( POS ( 0 {side // 2} -{side // 2} ) LOOKAT ( 0 0 {side // 2} ) )",
        "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )",
        "LAMP ( POS ( 10 40 -10 ) RADIUS 1 DIST 45 )",
        "LAMP ( POS ( -12 20 -4 ) RADIUS 1 DIST 22 AMB ( 0.5 0.5 0.6 ) )",
        "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )",
    ]
    for i in range(side):
        for j in range(side):
            if (i + j) % 5 == 0:
                finish = "MIRROR ( 0.8 0.8 0.8 ) DIFF ( 0.1 0.1 0.1 )"
            else:
                finish = f"DIFF ( {0.2 + 0.07 * (i % 10):.2f} 0.5 {0.9 - 0.06 * (j % 10):.2f} ) REFLECT 0.5"
            lines.append(f"SPHERE ( POS ( {(i - side // 2) * 1.5:g} 0.6 {j * 1.5:g} ) RADIUS 0.6 {finish} )")
    return "\n".join(lines) + "\n"
