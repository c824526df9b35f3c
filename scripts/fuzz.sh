#!/usr/bin/env bash
# Fuzzes every reader of outside data with libFuzzer (clang, ASan + UBSan) for the
# given number of seconds per target (default 20, the CI setting; run longer by
# hand, e.g. scripts/fuzz.sh 600). Exits non-zero on any crash, sanitizer report,
# timeout or out-of-memory; the input that caused it is kept in
# build/fuzz/findings/ and is to become a case of tests/test_fuzz_regressions.cpp.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   targets: container object_file tables xm_scan kit_module datatool_obj datatool_json
#            datatool_png (default: all)
#   TARNI_DATA_DIR=DIR  seed from an existing data set instead of generating one
#   TARNI_FUZZ_SEED=N   libFuzzer's random seed (CI fixes it, so a run explores the
#                       same inputs each time; a faster machine only gets further)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
    targets=(container object_file tables xm_scan kit_module datatool_obj datatool_json datatool_png)
case "$seconds" in '' | *[!0-9]*) echo "fuzz.sh: seconds must be a number" >&2; exit 2 ;; esac

for tool in clang clang++ cmake ninja; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is not installed" >&2; exit 2; }
done

build="$root/build/fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

# The default data set and soundtrack seed the corpora: made by the ordinary build's
# generators unless a data directory is given.
data=${TARNI_DATA_DIR:-}
[ -z "$data" ] || data=$(cd "$data" && pwd)
if [ -z "$data" ]; then
    gen="$root/build/fuzz-data"
    cmake -S "$root" -B "$gen" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNI_TESTS=OFF \
        -DTARNI_BENCH=OFF >/dev/null
    ninja -C "$gen" -j "$jobs" tarni_data tarni_soundtrack >/dev/null
    data="$gen/data"
fi
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "fuzz.sh: $data/$f is missing" >&2; exit 2; }
done

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j "$jobs" >/dev/null

seeds_of() {
    case "$1" in
        container) echo "$root/fuzz/seeds/container $data/tarni.dat" ;;
        object_file) echo "$root/fuzz/seeds/object_file $data/tarni.3d" ;;
        tables) echo "$root/fuzz/seeds/tables $data/tarni.ofs $data/tarni.gen" ;;
        xm_scan | kit_module) echo "$root/fuzz/seeds/xm $data/tarni.XM" ;;
        datatool_obj | datatool_json | datatool_png) echo "$root/fuzz/seeds/$1" ;;
        *) return 1 ;;
    esac
}

mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
    sources=$(seeds_of "$t") || { echo "fuzz.sh: no target $t" >&2; exit 2; }
    corpus="$build/corpus/$t"
    seeds="$build/seeds/$t"
    rm -rf "$seeds"
    mkdir -p "$corpus" "$seeds"
    for s in $sources; do
        if [ -d "$s" ]; then cp "$s"/* "$seeds"/; else cp "$s" "$seeds"/; fi
    done
    # libFuzzer would cut the generated files (over 1 MiB) to 1 MiB without this.
    max_len=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
    max_len=$(( ${max_len:-0} + 4096 ))
    # tarni-data's readers take files of any size: at least 1 MiB, so that a deep
    # nesting (a hundred kilobytes of brackets) or a long picture can be reached. The
    # PNG reader must refuse a picture its record cannot hold before allocating for
    # it: a malloc limit a little above the largest record's samples (84 MB) finds one.
    limits=()
    case "$t" in
        datatool_*) [ "$max_len" -ge 1048576 ] || max_len=1048576 ;;
    esac
    [ "$t" != datatool_png ] || limits=(-malloc_limit_mb=128)
    log="$build/fuzz_$t.log"
    echo "fuzzing $t for ${seconds}s"
    status=0
    (cd "$build" && "./fuzz_$t" ${TARNI_FUZZ_SEED:+-seed="$TARNI_FUZZ_SEED"} -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="$max_len" "${limits[@]}" \
        -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$corpus" "$seeds") \
        >"$log" 2>&1 || status=$?
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/  /' || true
    if [ "$status" -ne 0 ]; then
        echo "  FINDING in $t (exit $status); log: $log" >&2
        grep -E '^==[0-9]+==ERROR|^SUMMARY|runtime error|Test unit written' "$log" | head -5 >&2 || true
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: findings in: ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
echo "fuzz.sh: no findings"
