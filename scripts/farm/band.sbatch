#!/usr/bin/env bash
# One band of a render split over a Slurm cluster, as a task of a job array:
#
#   jobs=$(sbatch --parsable --array=1-16 scripts/farm/band.sbatch scene.scn bands -aa 3)
#   sbatch --dependency=afterok:$jobs scripts/farm/merge.sbatch bands image.png
#
# Task K of the array --array=1-N traces band K of N of scene.scn, with the
# options after the folder, into FOLDER/band-K.lvxband; the folder must be one
# that every node sees.  A task killed or failed leaves no band file, and the
# merge, held until every task has ended well, does not start.  LUMIVEX names
# the program when it is not on the PATH.
#SBATCH --job-name=lumivex-band
#SBATCH --cpus-per-task=4
#SBATCH --output=lumivex-band-%A_%a.log
set -euo pipefail
scene="$1"
folder="$2"
shift 2
band="${SLURM_ARRAY_TASK_ID:?run this as a job array: sbatch --array=1-N}"
bands="${SLURM_ARRAY_TASK_MAX:?run this as a job array: sbatch --array=1-N}"
exec "${LUMIVEX:-lumivex}" "$scene" "$@" -threads "${SLURM_CPUS_PER_TASK:-1}" -progress none \
    -band "$band/$bands" -o "$folder/band-$band.lvxband"
