#!/usr/bin/env bash
# A seek (--start-stage N, and so every jump) lands on exactly what a full render has
# from stage N on, whatever drawing it leaves out on the way: for every stage, the
# frame log lines (refresh, time, mode, cues, hash) from the stage's first refresh to
# a second into the next stage equal the golden whole-show frame log's, and the sound
# equals the whole show's from the same sample.
set -euo pipefail
tarni=$1 build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
golden=$root/tests/golden/frames.log
data=$build/data
if [ ! -f "$golden" ]; then echo "SKIP: no golden frame log"; exit 77; fi
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stages sought: every stage of the default show (0 is the start, no seek).
stages="1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33"

"$tarni" --render "$work/full" --data "$data" --frames none >/dev/null 2>&1 ||
    { echo "the whole-show render failed"; exit 1; }
cmp -s "$work/full/frames.log" "$golden" ||
    { echo "the whole-show render differs from the golden frame log"; exit 1; }
# Per stage: its first refresh and the last one compared (70 refreshes into the next).
awk 'NR > 1 { if (!($4 in first)) { first[$4] = $1; order[++n] = $4 } last = $1 }
     END { for (i = 1; i <= n; ++i) {
               s = order[i]; e = i < n ? first[order[i + 1]] + 70 : last
               print s, first[s], e } }' "$golden" >"$work/spans"

seek_one() {
    local stage=$1 from to
    read -r _ from to < <(awk -v s="$stage" '$1 == s' "$work/spans")
    [ -n "$from" ] || { echo "stage $stage: not in the golden frame log"; return 1; }
    "$tarni" --render "$work/s$stage" --data "$data" --frames none --start-stage "$stage" \
        --until "$to" >/dev/null 2>&1 || { echo "stage $stage: the render failed"; return 1; }
    awk -v a="$from" -v b="$to" 'NR > 1 && $1 >= a && $1 <= b' "$golden" >"$work/want$stage"
    if ! tail -n +2 "$work/s$stage/frames.log" | cmp -s - "$work/want$stage"; then
        local line
        line=$(tail -n +2 "$work/s$stage/frames.log" | diff - "$work/want$stage" | sed -n 2p)
        echo "stage $stage: the frame log differs from the whole show's (first: $line)"
        return 1
    fi
    # The sound starts at the first refresh's start (time_ms rounded: within 3 samples).
    local ms
    ms=$(awk 'NR == 2 { print $2 }' "$work/s$stage/frames.log")
    python3 - "$work/full/audio.wav" "$work/s$stage/audio.wav" "$ms" "$stage" <<'PY'
import sys
full = open(sys.argv[1], 'rb').read()[44:]
part = open(sys.argv[2], 'rb').read()[44:]
near = int(float(sys.argv[3]) * 44.1)
if not part or not any(full[4 * s:4 * s + len(part)] == part for s in range(near - 3, near + 4)):
    sys.exit(f"stage {sys.argv[4]}: the sound differs from the whole show's from sample {near}")
PY
}
export -f seek_one
export tarni data golden work
printf '%s\n' $stages | xargs -P 2 -I{} bash -c 'seek_one {}' >"$work/out" 2>&1 || true
if [ -s "$work/out" ]; then
    cat "$work/out"
    exit 1
fi
