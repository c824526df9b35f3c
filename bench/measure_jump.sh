#!/usr/bin/env bash
# The time a jump to each stage takes, in milliseconds (medians of five whole-process
# runs), three ways:
# - seek_ms: a --start-stage N start (what the web page's ?stage=N does): an offline
#   render from --start-stage N to the stage's first refresh, less one that stops at
#   refresh 0 (the process start and the first loading of the data set);
# - next_ms: the key jump a viewer makes, Page Down pressed at the first refresh of
#   stage N-1 (the worst case for a next: the music of the whole stage N-1 not yet
#   played), to the jump's first refresh, less the same render stopped where the jump
#   came;
# - back_ms: Page Up pressed one and a half seconds into stage N, back to its start
#   (stages shorter than that are left out: "-").
# A key jump runs the start-up again and seeks as --start-stage does, but the music kit
# replays the ticks its player already played instead of mixing them again.
#   bench/measure_jump.sh build/release/tarni build/release/data
set -euo pipefail
tarni=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tarni" --render "$work/full" --data "$data" --frames none >/dev/null 2>&1
# The first refresh of each stage, from the whole show's frame log.
awk 'NR > 1 && $4 != prev && $4 <= 34 { print $4, $1; prev = $4 }' "$work/full/frames.log" >"$work/starts"
median_ms() {
    local i t
    for i in 1 2 3 4 5; do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        t=$(date +%s%N)
        echo $(((t - t0) / 1000000))
    done | sort -n | sed -n 3p
}
render() { median_ms "$tarni" --render "$work/r" --data "$data" --frames none "$@"; }
# A key jump's cost: the key is taken at the show's next keyboard poll, which may come
# a few refreshes after it is pressed, so a first run finds the refresh R after which
# the jump came; then a run to the jump's first refresh less one that stops at R
# (given a key that never comes, so that it too keeps the music's record, as any run
# that can jump does).
key_jump() {  # stage key_refresh key
    local r
    "$tarni" --render "$work/probe" --data "$data" --frames none --start-stage "$1" \
        --keys "$2:$3" --until "$(($2 + 140))" >/dev/null 2>&1 || true
    r=$(awk '/^# jump/ { print last; exit } !/^#/ { last = $1 }' "$work/probe/frames.log")
    [ -n "$r" ] || { echo "?"; return; }
    echo $(($(render --start-stage "$1" --keys "$2:$3" --until "$((r + 1))") -
        $(render --start-stage "$1" --keys 999999:home --until "$r")))
}
first() { awk -v s="$1" '$1 == s { print $2 }' "$work/starts"; }
base=$(render --until 0)
echo "process start and loading: $base ms"
echo "stage seek_ms next_ms back_ms"
prev=""
while read -r stage start; do
    [ "$stage" -le 33 ] || break
    seek=$(($(render --start-stage "$stage" --until "$start") - base))
    next=-
    if [ -n "$prev" ]; then
        next=$(key_jump "$prev" "$(first "$prev")" next)
    fi
    back=-
    end=$(first "$((stage + 1))")
    at=$((start + 105))
    [ "$at" -lt "$end" ] && back=$(key_jump "$stage" "$at" back)
    echo "$stage $seek $next $back"
    prev=$stage
done <"$work/starts"
