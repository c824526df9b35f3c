#!/usr/bin/env bash
# Renders the whole default show and makes its frame log and a few PNGs the new
# goldens (tests/golden/). Run after a deliberate change of the output; the summary
# printed first (and the diff of tests/golden/frames.log) shows what changed.
# Usage: scripts/update-goldens.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
golden=$root/tests/golden
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tarni" --render "$out/log" --data "$build/data" --frames none >/dev/null 2>&1
if [ -f "$golden/frames.log" ]; then
    bash "$golden/compare.sh" "$golden/frames.log" "$out/log/frames.log" || true
fi
cp "$out/log/frames.log" "$golden/frames.log"
# One refresh a third into selected stages: at least one per part, where something shows.
frames=$(awk 'NR > 1 { s = $4; if (!(s in a)) a[s] = $1; b[s] = $1 }
    END { for (s in a) print s, int(a[s] + (b[s] - a[s]) / 3) }' "$out/log/frames.log" |
    awk 'BEGIN { n = split("1 2 3 6 9 13 14 15 16 17 18 20 22 24 26 27 29 31 33", keep, " ")
                 for (i = 1; i <= n; i++) want[keep[i]] = 1 }
         ($1 in want) { print $2 }' | sort -n)
{
    echo "# Refreshes of the default show kept as golden PNGs, a third into chosen"
    echo "# stages (scripts/update-goldens.sh picks them)."
    echo "$frames"
} > "$golden/frames.txt"
rm -f "$golden"/*.png
list=$(echo $frames | tr ' ' ',')
"$build/tarni" --render "$out/png" --data "$build/data" --frames "$list" >/dev/null 2>&1
for f in $frames; do cp "$out/png/$(printf %06d "$f").png" "$golden/"; done
echo "goldens updated: tests/golden/frames.log and $(echo $frames | wc -w) PNGs"
