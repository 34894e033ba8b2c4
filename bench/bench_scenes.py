"""Scenes for the whole-render benchmarks: written out as scene text."""


def sphere_grid(columns, rows):
    """A grid of spheres on a floor with two lamps; every fifth sphere is a mirror."""
    lines = [
        "FILE_NAME grid.tga",
        f"OBSERVER ( POS ( 0 {4 + columns * 0.5} -{columns + 4} ) LOOKAT ( 0 0 {rows * 0.6} ) )",
        "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )",
        "LAMP ( POS ( 10 20 -10 ) RADIUS 1 DIST 25 )",
        "LAMP ( POS ( -12 10 -4 ) RADIUS 1 DIST 12 AMB ( 0.5 0.5 0.6 ) )",
        "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )",
    ]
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
