#!/bin/bash
# One share of a large watermarking job per array task. Inputs and outputs live on a file
# system every node sees. Submit with, for example:
#   sbatch --array=0-15 deploy/slurm-array.sh /shared/archive /shared/watermarked "© Ana Lima"
# A task that fails or is pre-empted can be submitted again as it is: --skip-existing takes up
# where it stopped, and each task's report says what it did. Two CPUs a task fit any node;
# on larger ones ask for more before the script (sbatch --cpus-per-task=8 ...): the memory
# grows with them, and so do the pictures a task works on at once.
#SBATCH --job-name=quillora-batch
#SBATCH --cpus-per-task=2
#SBATCH --mem-per-cpu=1G
#SBATCH --time=02:00:00
#SBATCH --signal=B:TERM@60
#SBATCH --output=quillora-%A_%a.log
set -euo pipefail

input=${1:?usage: slurm-array.sh INPUT_DIR OUTPUT_DIR TEXT}
output=${2:?usage: slurm-array.sh INPUT_DIR OUTPUT_DIR TEXT}
text=${3:?usage: slurm-array.sh INPUT_DIR OUTPUT_DIR TEXT}
task=${SLURM_ARRAY_TASK_ID:?run through sbatch --array}
count=${SLURM_ARRAY_TASK_COUNT:?run through sbatch --array}
mkdir -p "$output/.reports"

# exec makes the tool the batch shell, the one process that --signal=B: signals: SIGTERM
# 60 s before the time limit lets it finish the pictures under way, write its summary and
# exit 130. Without B:, Slurm signals only job steps, and there are none.
exec quillora-batch --text "$text" -r "$input" --output "$output" \
    --shard "$task/$count" --skip-existing --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --report "$output/.reports/shard-$task-of-$count.jsonl"
