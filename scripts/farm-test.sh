#!/usr/bin/env bash
# Renders split into bands through the engines people run, compared byte for
# byte with one process: a one-node Slurm cluster set up on this machine (a
# band array, then the merge held by --dependency=afterok) and GNU parallel,
# each for a PNG and a TARGA, with -aa 2 and without.
#
#   scripts/farm-test.sh [BUILD_DIR]      (default: build)
#
# Needs root (slurmctld and slurmd run as root, munged as user munge) and the
# Debian packages slurm-wlm, munge and parallel.  Everything lives in a
# temporary folder: the munge key, slurm.conf, the daemons' state and logs.
# The daemons are started and stopped by their process ids, every wait has a
# time limit, and the folder goes whatever happens.  Ends with one line:
# N passed, M failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
lumivex="$(realpath "$build/lumivex")"
export LUMIVEX="$lumivex"
scene="$(realpath scenes/showcase.scn)"
bands=4
passed=0
failed=0

say() { echo "farm-test: $*"; }

if [ ! -x "$lumivex" ]; then
    say "no program at $build/lumivex: build it first"
    echo "0 passed, 1 failed"
    exit 1
fi

work="$(mktemp -d /tmp/lumivex-farm-XXXXXX)"
# munged runs as munge and must reach its files
chmod 755 "$work"
daemons=()

stop_daemons() {
    local pid
    for pid in "${daemons[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${daemons[@]}"; do
        # a daemon that does not stop within 10 s is killed
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    daemons=()
}
cleanup() {
    stop_daemons
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# until the command succeeds, or the seconds are up
wait_for() {
    local seconds="$1"
    shift
    local until=$((SECONDS + seconds))
    while ! "$@"; do
        [ "$SECONDS" -ge "$until" ] && return 1
        sleep 1
    done
}

check() {
    local what="$1"
    shift
    if "$@"; then
        say "ok: $what"
        passed=$((passed + 1))
    else
        say "FAILED: $what"
        failed=$((failed + 1))
    fi
}

# The image and the report of one process, in folder/one.
render_whole() {
    local folder="$1" image="$2"
    shift 2
    mkdir -p "$folder/one"
    (cd "$folder/one" && "$lumivex" "$scene" "$@" -progress none -o "$image" >report) 2>/dev/null
}

# The merged image and report equal those of one process.
same_as_whole() {
    local folder="$1" image="$2" merged_report="$3"
    cmp -s "$folder/one/$image" "$folder/merged/$image" && cmp -s "$folder/one/report" "$merged_report"
}

# --- one-node Slurm cluster -------------------------------------------------

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_cluster() {
    local node
    node="$(hostname)"
    mkdir -p "$work/munge" "$work/slurm/state" "$work/slurm/spool"
    chown munge:munge "$work/munge"
    chmod 700 "$work/munge"
    mungekey -c -k "$work/munge/munge.key" || return 1
    chown munge:munge "$work/munge/munge.key"
    chmod 600 "$work/munge/munge.key"
    runuser -u munge -- munged --foreground --force --key-file="$work/munge/munge.key" \
        --socket="$work/munge/munge.socket" --pid-file="$work/munge/munged.pid" \
        --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed" >"$work/munged.out" 2>&1 &
    daemons+=($!)
    wait_for 20 test -S "$work/munge/munge.socket" || return 1
    # munged itself, below runuser
    wait_for 10 test -s "$work/munge/munged.pid" && daemons+=("$(cat "$work/munge/munged.pid")")
    # the socket's folder is opened to the daemons that ask it for credentials
    chmod 755 "$work/munge"

    cat >"$work/slurm/slurm.conf" <<EOF
ClusterName=lumivexfarm
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=60
InactiveLimit=0
MinJobAge=600
NodeName=$node CPUs=4 State=UNKNOWN
PartitionName=farm Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF="$work/slurm/slurm.conf"
    slurmctld -D -i -f "$SLURM_CONF" >"$work/slurm/slurmctld.out" 2>&1 &
    daemons+=($!)
    slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/slurm/slurmd.out" 2>&1 &
    daemons+=($!)
    wait_for 90 node_is_idle
}

node_is_idle() { sinfo -h -o %T 2>/dev/null | grep -qx idle; }

job_state() { scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1; }

job_ended() {
    case "$(job_state "$1")" in
        COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | DEADLINE | PREEMPTED) return 0 ;;
        *) return 1 ;;
    esac
}

# A band array and the merge, held until every band has ended well.
slurm_case() {
    local name="$1" image="$2"
    shift 2
    local folder="$work/slurm-$name"
    mkdir -p "$folder/bands" "$folder/merged"
    render_whole "$folder" "$image" "$@" || return 1
    local array merge
    array="$(sbatch --parsable --chdir="$folder" --cpus-per-task=1 --time=10 --array=1-$bands \
        --output="$folder/band-%a.log" scripts/farm/band.sbatch "$scene" "$folder/bands" "$@")" || return 1
    merge="$(sbatch --parsable --chdir="$folder/merged" --cpus-per-task=2 --time=10 \
        --dependency=afterok:"$array" --output="$folder/merge.log" scripts/farm/merge.sbatch "$folder/bands" \
        "$image")" || return 1
    if ! wait_for 180 job_ended "$merge"; then
        say "the merge job $merge did not end in time"
        scancel "$array" "$merge" 2>/dev/null
        return 1
    fi
    [ "$(job_state "$merge")" = COMPLETED ] || { say "merge job: $(job_state "$merge")"; return 1; }
    # the job's output holds the report
    same_as_whole "$folder" "$image" "$folder/merge.log"
}

# --- GNU parallel -------------------------------------------------------------

parallel_case() {
    local name="$1" image="$2"
    shift 2
    local folder="$work/parallel-$name"
    mkdir -p "$folder/bands" "$folder/merged"
    render_whole "$folder" "$image" "$@" || return 1
    # the line of the guide: every band on the local CPUs, then the merge
    (cd "$folder/bands" &&
        timeout 180 parallel --halt now,fail=1 "$lumivex" "$scene" "$@" -threads 2 -progress none \
            -band {}/$bands -o band-{}.lvxband ::: $(seq $bands) >/dev/null) || return 1
    (cd "$folder/merged" &&
        timeout 180 "$lumivex" -merge ../bands/band-*.lvxband -o "$image" -progress none >report) || return 1
    same_as_whole "$folder" "$image" "$folder/merged/report"
}

cases=("png:image.png:-xres:160:-yres:100" "tga:image.tga:-xres:160:-yres:100"
    "png-aa2:image.png:-xres:120:-yres:75:-aa:2" "tga-aa2:image.tga:-xres:120:-yres:75:-aa:2")

run_cases() {
    local engine="$1" entry
    for entry in "${cases[@]}"; do
        IFS=: read -r -a fields <<<"$entry"
        check "$engine, ${fields[0]}" "${engine}_case" "${fields[@]}"
    done
}

if ! command -v parallel >/dev/null; then
    say "GNU parallel is not installed (Debian: parallel)"
    failed=$((failed + 1))
else
    run_cases parallel
fi

if [ "$(id -u)" -ne 0 ]; then
    say "the Slurm cluster needs root: its cases are not run"
    failed=$((failed + 1))
elif ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null; then
    say "Slurm or munge is not installed (Debian: slurm-wlm, munge)"
    failed=$((failed + 1))
elif ! start_cluster; then
    say "the one-node cluster did not start; its logs:"
    tail -n 20 "$work"/munged.out "$work"/slurm/*.log "$work"/slurm/*.out 2>/dev/null
    failed=$((failed + 1))
else
    run_cases slurm
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
