# Shared by the real-engine stages in tests/cluster: packages, a scratch folder, bounded
# waits, free loopback ports, the picture tree and the checks every runner must pass.
# Sourced, not run; the caller has `set -euo pipefail`.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# The tool under test is the dev build's; the stages find it on PATH as the recipes do.
tool_dir=$root/build/cli
inputs_count=300

say() { echo "${stage_name:-cluster} [${SECONDS} s]: $*" >&2; }
fail() {
    say "FAILED: $*"
    exit 1
}

# need_engine_packages: installs the stage's packages (cluster_packages in scripts/lib.sh);
# where that is impossible (no root, no package source), the stage is skipped with a line.
need_engine_packages() {
    if ! install_packages "${cluster_packages[@]}" >&2; then
        say "skipped: the packages ${cluster_packages[*]} cannot be installed here"
        exit 0
    fi
}

# need_tool OPTION...: the dev build's tool exists and offers the options the recipe uses.
need_tool() {
    local tool=$tool_dir/quillora-batch help option
    [ -x "$tool" ] || fail "no $tool: build the dev preset first"
    help=$("$tool" --help)
    for option in "$@"; do
        grep -q -e "$option\b" <<<"$help" || fail "quillora-batch has no $option, which the recipe uses"
    done
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_for() {
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || fail "gave up after $limit s waiting for $what"
        sleep 0.05
    done
}

# free_port: a loopback TCP port nothing listens on or is connected from; never the same twice
# in one stage, so two daemons asked in a row do not get one port.
taken_ports=" "
free_port() {
    local port tries
    for tries in $(seq 1 200); do
        port=$((20000 + RANDOM % 40000))
        case $taken_ports in *" $port "*) continue ;; esac
        if [ -z "$(ss -Htan "( sport = :$port )")" ]; then
            taken_ports+="$port "
            echo "$port"
            return 0
        fi
    done
    fail "no free loopback port found"
}

# stop_pid PID NAME: SIGTERM, a bounded wait, then SIGKILL; only the process this stage started.
stop_pid() {
    local pid=$1 name=$2
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        say "$name ($pid) ignored SIGTERM; killing it"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# make_tree DIR: 300 JPEG pictures with unique names in nested camera-like folders, large
# enough (1600 x 1200) that a share takes a second or more, so a run can be stopped mid-way.
make_tree() {
    local dir=$1 card day n=0 base
    mkdir -p "$dir"
    base=$(mktemp -d "$dir/../base.XXXXXX")
    # Eight distinct pictures of noise (the worst case for the encoder), linked under many names.
    for n in $(seq 0 7); do
        { printf 'P6\n1600 1200\n255\n'; head -c $((1600 * 1200 * 3)) /dev/urandom; } >"$base/$n.ppm"
        cjpeg -quality 80 -outfile "$base/$n.jpg" "$base/$n.ppm"
    done
    n=0
    for card in card-a card-b card-c; do
        for day in 2024-06-01 2024-06-02 2024-06-03 2024-06-04 2024-06-05; do
            mkdir -p "$dir/$card/$day"
            for _ in $(seq 1 $((inputs_count / 15))); do
                n=$((n + 1))
                ln "$base/$((n % 8)).jpg" "$dir/$card/$day/IMG_$(printf %04d $n).JPG"
            done
        done
    done
    rm -rf "$base"
    [ "$n" -eq "$inputs_count" ] || fail "made $n pictures, not $inputs_count"
}

# check_outputs TREE OUT: every input has exactly one output, named after it, that decodes
# completely, no other file is there, and no staging file (.NAME.quillora-PID-N) is left.
# The tree's stems are unique, so an output is found by its name wherever the recipe put it.
check_outputs() {
    local tree=$1 out=$2 stem missing=0 broken=0 file
    local -A found=()
    while IFS= read -r file; do
        stem=$(basename "$file" .jpg)
        [ -z "${found[$stem]:-}" ] || fail "two outputs for $stem: ${found[$stem]} and $file"
        found[$stem]=$file
    done < <(find "$out" -type f ! -path '*/.*')
    while IFS= read -r stem; do
        file=${found[$stem]:-}
        if [ -z "$file" ]; then
            missing=$((missing + 1))
            [ $missing -le 5 ] && say "no output for $stem"
        elif ! djpeg -outfile /dev/null "$file" 2>/dev/null; then
            broken=$((broken + 1))
            [ $broken -le 5 ] && say "incomplete output $file"
        fi
    done < <(find "$tree" -type f -iname '*.jpg' -printf '%f\n' | sed 's/\.[^.]*$//')
    local staged
    staged=$(find "$out" -name '.*.quillora-*' | wc -l)
    [ $missing -eq 0 ] || fail "$missing inputs have no output"
    [ $broken -eq 0 ] || fail "$broken outputs do not decode completely"
    [ "$staged" -eq 0 ] || fail "$staged staging files left in $out"
    [ ${#found[@]} -eq "$inputs_count" ] || fail "${#found[@]} files in $out for $inputs_count inputs"
    say "outputs: ${#found[@]} complete, one per input, nothing staged"
}

# report_files REPORT...: one line per file (summary objects dropped): STATUS<TAB>INPUT.
report_files() {
    cat "$@" | jq -r 'select(has("status")) | [.status, .input] | @tsv'
}

# written_in REPORT...: how many files these reports say were written.
written_in() {
    if [ $# -eq 0 ]; then
        echo 0
        return
    fi
    report_files "$@" | grep -c $'^written\t' || true
}

# check_reports SKIPPED REPORT...: the reports that stand after the rerun cover every input
# exactly once, none failed, and SKIPPED of them are outputs a killed run had already made.
check_reports() {
    local existed=$1
    shift
    local lines written skipped failed unique
    lines=$(report_files "$@")
    written=$(grep -c $'^written\t' <<<"$lines" || true)
    skipped=$(grep -c $'^skipped\t' <<<"$lines" || true)
    failed=$(grep -c $'^failed\t' <<<"$lines" || true)
    unique=$(cut -f2 <<<"$lines" | sort -u | wc -l)
    say "final reports: $written written, $skipped skipped, $failed failed over $unique inputs"
    [ "$failed" -eq 0 ] || fail "the final run failed on $failed files"
    [ $((written + skipped)) -eq "$inputs_count" ] || fail "reports add up to $((written + skipped)), not $inputs_count"
    [ "$unique" -eq "$inputs_count" ] || fail "reports name $unique distinct inputs, not $inputs_count"
    [ "$skipped" -eq "$existed" ] || fail "$skipped skipped (exists), but $existed outputs were there before"
}
