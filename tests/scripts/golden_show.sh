#!/usr/bin/env bash
# The whole default show, rendered offline, matches the golden frame log and the
# golden PNGs (scripts/update-goldens.sh makes them).
set -euo pipefail
tarni=$1 build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
golden=$root/tests/golden
data=$build/data
if [ ! -f "$golden/frames.log" ]; then echo "SKIP: no golden frame log"; exit 77; fi
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$(grep -v '^#' "$golden/frames.txt")
"$tarni" --render "$work/r" --data "$data" --frames "$(echo $frames | tr ' ' ',')" \
    >/dev/null 2>&1
status=0
bash "$golden/compare.sh" "$golden/frames.log" "$work/r/frames.log" || status=1
for f in $frames; do
    name=$(printf %06d "$f").png
    cmp -s "$golden/$name" "$work/r/$name" || { echo "golden picture $name differs"; status=1; }
done
# A seek to stage 20 lands on exactly the refreshes and hashes of the full run.
"$tarni" --render "$work/s" --data "$data" --frames none --start-stage 20 >/dev/null 2>&1
first=$(awk 'NR == 2 { print $1 }' "$work/s/frames.log")
awk -v f="$first" 'NR > 1 && $1 >= f' "$work/r/frames.log" > "$work/tail.log"
if ! tail -n +2 "$work/s/frames.log" | cmp -s - "$work/tail.log"; then
    echo "the seek to stage 20 (from refresh $first) differs from the full run"
    status=1
fi
awk 'NR == 2 { exit !($4 == 20) }' "$work/s/frames.log" || { echo "seek did not start at stage 20"; status=1; }
exit $status
