#!/bin/bash
# One share of a folder tree per task of a Slurm job array:
#   sbatch --array=0-7 deploy/slurm-array.sh SHOOT/ OUT/ --text "© Ana Lima" [OPTIONS...]
# Every task takes the files that fall in its share, skips outputs that exist (so the same
# command resumes a cancelled array), and writes its results to reports/JOB-TASK.jsonl.
#SBATCH --job-name=quillora
#SBATCH --output=quillora-%A_%a.log
set -euo pipefail
in=$1 out=$2
shift 2
mkdir -p reports
exec quillora-batch -r "$in" -o "$out" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --skip-existing \
    --report "reports/$SLURM_ARRAY_JOB_ID-$SLURM_ARRAY_TASK_ID.jsonl" "$@"
