#!/usr/bin/env bash
# The figures of a render split over processes (scripts/bench.sh --farm):
# one process on every CPU against N bands through GNU parallel and their
# merge; a render killed at about half way and continued; what keeping the
# state of -continue costs.  Every image is compared byte for byte with the
# one process's.
#
#   bench/farm_bench.sh PROGRAM [SCENE] [WIDTH HEIGHT AA BANDS]
#   (default: scenes/showcase.scn 3840 2160 3 16)
set -euo pipefail
program="$(realpath "$1")"
scene="$(realpath "${2:-scenes/showcase.scn}")"
width="${3:-3840}"
height="${4:-2160}"
aa="${5:-3}"
bands="${6:-16}"
work="$(mktemp -d /tmp/lumivex-farm-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
options=(-xres "$width" -yres "$height" -aa "$aa" -progress none)

now() { date +%s.%N; }
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
same() { cmp -s "$1" "$2" && echo identical || echo DIFFERENT; }

echo "scene $(basename "$scene") at ${width}x${height} -aa $aa; $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(now)
"$program" "$scene" "${options[@]}" -o one.png >one.report
one=$(seconds "$start" "$(now)")

start=$(now)
parallel -j "$bands" "$program" "$scene" "${options[@]}" -band {}/"$bands" -o band-{}.lvxband ::: $(seq "$bands") >/dev/null
traced=$(seconds "$start" "$(now)")
# merged under the one process's name, in a folder of its own: the reports must match
mkdir merge
start=$(now)
(cd merge && "$program" -merge ../band-*.lvxband -o one.png -progress none >../merged.report)
merged=$(seconds "$start" "$(now)")
band_bytes=$(cat band-*.lvxband | wc -c)
farm=$(python3 -c "print(f'{$traced + $merged:.2f}')")

# killed at about half of the one process's time, then continued
start=$(now)
"$program" "$scene" "${options[@]}" -o continued.png -continue >/dev/null &
pid=$!
sleep "$(python3 -c "print($one / 2)")"
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
killed_at=$(seconds "$start" "$(now)")
start=$(now)
"$program" "$scene" "${options[@]}" -o continued.png -continue >continued.report
continued=$(seconds "$start" "$(now)")

# the whole render with its state kept, against one without
start=$(now)
"$program" "$scene" "${options[@]}" -o kept.png -continue >/dev/null
kept=$(seconds "$start" "$(now)")
start=$(now)
"$program" "$scene" "${options[@]}" -o plain.png >/dev/null
plain=$(seconds "$start" "$(now)")

echo
echo "| what | wall seconds | against one process | bytes |"
echo "|---|---|---|---|"
echo "| one process, all CPUs | $one | 1 | reference |"
echo "| $bands bands through GNU parallel at once, each on every CPU | $traced | $(ratio "$traced" "$one") | $band_bytes bytes of band files ($(python3 -c "print(f'{$band_bytes / ($width * $height):.1f}')") a pixel) |"
echo "| their merge, all CPUs | $merged | $(ratio "$merged" "$one") | image $(same one.png merge/one.png), report $(same one.report merged.report) |"
echo "| bands and merge | $farm | $(ratio "$farm" "$one") | |"
echo "| killed at ${killed_at} s, then continued | $continued | $(ratio "$continued" "$one") | image $(same one.png continued.png) |"
echo "| whole render with -continue | $kept | $(ratio "$kept" "$plain") of the plain render below | image $(same one.png kept.png) |"
echo "| whole render without | $plain | $(ratio "$plain" "$one") | image $(same one.png plain.png) |"
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
