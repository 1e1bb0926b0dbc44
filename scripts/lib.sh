#!/usr/bin/env bash
# Shared set-up for scripts/run and scripts/test: Debian packages, fonts, build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the tests and the deployment need, as Debian package names.
packages=(
    cmake g++ pkg-config ninja-build clang-format git
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-image-formats-plugins
    libfreetype-dev libharfbuzz-dev libicu-dev libexiv2-dev libjpeg62-turbo-dev libjpeg-turbo-progs
    libtiff-dev libpng-dev
    libheif-dev libheif-examples libavif-dev libavif-bin libwebp-dev libraw-dev
    libbenchmark-dev libfftw3-dev
    libfontconfig-dev libtomlplusplus-dev qt6-svg-dev
    # The fallback for characters the chosen font lacks: most scripts, CJK, monochrome emoji.
    fonts-noto-core fonts-droid-fallback fonts-symbola
    fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
    xvfb xauth x11-utils libxcb1-dev imagemagick xdotool
    clang-14 libclang-rt-14-dev valgrind
)

# Only the real-engine stages of scripts/test (tests/cluster) need these: a one-node Slurm
# cluster, an sshd for GNU parallel, and the checks of their results and of the manifests.
cluster_packages=(
    slurm-wlm munge openssh-server openssh-client parallel yamllint jq iproute2 libjpeg-turbo-progs
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The program reads assets/<stem>.ttf; it carries no font, so deployment copies free ones in.
deploy_fonts() {
    local dest=${1:-$root/assets}
    mkdir -p "$dest"
    local -A fonts=(
        [arial]=/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
        [times]=/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf
        [cour]=/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf
        [impact]=/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf
        [l_10646]=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    )
    local stem
    for stem in "${!fonts[@]}"; do
        [ -f "${fonts[$stem]}" ] || { echo "font missing: ${fonts[$stem]}" >&2; return 1; }
        cmp -s "${fonts[$stem]}" "$dest/$stem.ttf" || cp "${fonts[$stem]}" "$dest/$stem.ttf"
    done
}

# Configure and build one preset's tree (dev by default).
build() {
    local preset=${1:-dev}
    shift || true
    cmake --preset "$preset" -S "$root" >/dev/null
    cmake --build --preset "$preset" "$@"
}

# The sanitizers' settings for the asan and fuzz builds; fontconfig's caches are the only
# leaks suppressed (tests/lsan.supp). Without a desktop session bus, libdbus's X11
# autolaunch attempt leaks a read buffer in Qt's D-Bus thread: the tests say there is none.
sanitizer_env() {
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    # Freed memory goes back to the system, so a long fuzz run does not creep up to its limit.
    export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:allocator_release_to_os_interval_ms=1000
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
}

# Fuzzing: targets are built by the fuzz preset into build-fuzz/fuzz; the kept corpus is
# fuzz/corpus/<target>, every past crash fuzz/regressions/<target>. New finds of a run go
# to build-fuzz/work/<target>, crashes to build-fuzz/work/<target>/crashes.
fuzz_bin=$root/build-fuzz/fuzz
fuzz_targets() { cat "$fuzz_bin/targets.txt"; }

fuzz_inputs() {
    local t=$1 d
    for d in "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t"; do
        [ -d "$d" ] && echo "$d"
    done
    return 0
}

# One allocation over 256 MB is a finding with its stack: a small input never needs that much
# (the picture target skips pictures over 1024 px a side, at most 8 MB of pixels).
fuzz_flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -dict="$root/fuzz/quillora.dict")

# libFuzzer checks every input for leaks itself. The sweep at exit is off: a thread of Qt's
# image-conversion pool that expires after 30 idle seconds leaves its GLib main context behind
# (about 2 KB, Qt's, not ours), which would fail any run longer than that.
fuzz_env() {
    sanitizer_env
    export LSAN_OPTIONS=$LSAN_OPTIONS:leak_check_at_exit=0
}

# Runs every kept input and past crash of every target once.
fuzz_replay_kept() {
    fuzz_env
    local t status=0
    for t in $(fuzz_targets); do
        mapfile -t inputs < <(fuzz_inputs "$t")
        "$fuzz_bin/$t" "${fuzz_flags[@]}" -runs=0 "${inputs[@]}" 2>"$root/build-fuzz/replay-$t.log" || {
            tail -n 60 "$root/build-fuzz/replay-$t.log" >&2
            status=1
        }
        grep -h -E '^#[0-9]+.*(INITED|DONE)' "$root/build-fuzz/replay-$t.log" | tail -n 1 | sed "s/^/$t: /" >&2
    done
    return $status
}

# fuzz_run TARGET SECONDS: fuzzes one target from its kept corpus for a bounded time and
# prints how many inputs it ran; a crash fails it and names the file the input was saved to.
fuzz_run() {
    local t=$1 seconds=$2
    local work=$root/build-fuzz/work/$t
    mkdir -p "$work/new" "$work/crashes"
    mapfile -t inputs < <(fuzz_inputs "$t")
    fuzz_env
    local status=0
    "$fuzz_bin/$t" "${fuzz_flags[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/crashes/" "$work/new" "${inputs[@]}" >"$work/run.log" 2>&1 || status=$?
    local runs
    runs=$(grep -h -o 'stat::number_of_executed_units: *[0-9]*' "$work/run.log" | grep -o '[0-9]*$' || echo 0)
    echo "$t: $runs executions in $seconds s" >&2
    if [ $status -ne 0 ]; then
        tail -n 80 "$work/run.log" >&2
        echo "$t: crash input kept in $work/crashes/ (add it under fuzz/regressions/$t/)" >&2
    fi
    return $status
}

# Fuzzes every target at once, each for SECONDS.
fuzz_run_all() {
    local seconds=$1 t status=0
    local -A pids=()
    for t in $(fuzz_targets); do
        fuzz_run "$t" "$seconds" &
        pids[$t]=$!
    done
    for t in "${!pids[@]}"; do
        wait "${pids[$t]}" || status=1
    done
    return $status
}

# stage NAME COMMAND...: runs one step, prints its duration, and remembers a failure
# without stopping, so every step reports; finish() then fails the script.
failed_stages=()
stage() {
    local name=$1
    shift
    local start=$SECONDS
    echo "=== $name" >&2
    if "$@"; then
        echo "=== $name: passed in $((SECONDS - start)) s" >&2
    else
        echo "=== $name: FAILED after $((SECONDS - start)) s" >&2
        failed_stages+=("$name")
    fi
}

finish() {
    if [ ${#failed_stages[@]} -gt 0 ]; then
        printf 'failed: %s\n' "${failed_stages[@]}" >&2
        exit 1
    fi
    echo "all stages passed" >&2
}

setup() {
    install_packages "${packages[@]}"
    deploy_fonts
}
