#!/usr/bin/env bash
# The time a jump to each stage takes: a jump runs the start-up again and seeks as
# --start-stage does, so it costs what an offline render from --start-stage N to the
# stage's first refresh costs beyond one that stops at refresh 0 (the process start
# and the first loading of the data set, which a jump does not repeat in full).
# Prints, per stage, the median of five runs in milliseconds. Usage:
#   bench/measure_jump.sh build/release/tarni build/release/data
set -euo pipefail
tarni=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tarni" --render "$work/full" --data "$data" --frames none >/dev/null 2>&1
# The first refresh of each stage, from the whole show's frame log.
awk 'NR > 1 && $4 != prev && $4 <= 33 { print $4, $1; prev = $4 }' "$work/full/frames.log" >"$work/starts"
median_ms() {
    local i t
    for i in 1 2 3 4 5; do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        t=$(date +%s%N)
        echo $(((t - t0) / 1000000))
    done | sort -n | sed -n 3p
}
base=$(median_ms "$tarni" --render "$work/r" --data "$data" --frames none --until 0)
echo "process start and loading: $base ms"
echo "stage jump_ms"
while read -r stage first; do
    t=$(median_ms "$tarni" --render "$work/r" --data "$data" --frames none --start-stage "$stage" --until "$first")
    echo "$stage $((t - base))"
done <"$work/starts"
