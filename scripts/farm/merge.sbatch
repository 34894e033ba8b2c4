#!/usr/bin/env bash
# The merge of a render split over a Slurm cluster (see band.sbatch): every
# band file of FOLDER coloured into IMAGE (.png, .tga or .raw), byte for byte
# the image and the report of one process; submit it with
# --dependency=afterok on the band array.  The report is the job's output.
#SBATCH --job-name=lumivex-merge
#SBATCH --cpus-per-task=4
#SBATCH --output=lumivex-merge-%j.log
set -euo pipefail
folder="$1"
image="$2"
shift 2
exec "${LUMIVEX:-lumivex}" -merge "$folder"/band-*.lvxband -o "$image" -threads "${SLURM_CPUS_PER_TASK:-1}" \
    -progress none "$@"
