#!/usr/bin/env bash
# Compares a frame log with the golden one and says, per part of the show, how many
# refreshes changed and where the first change is. Exit 0 when they are identical.
# Usage: compare.sh GOLDEN NEW
set -euo pipefail
golden=$1 new=$2
if cmp -s "$golden" "$new"; then exit 0; fi
echo "frame log differs from the golden one ($(($(wc -l < "$golden") - 1)) refreshes golden," \
    "$(($(wc -l < "$new") - 1)) now):"
awk '
function part(stage) {
    if (stage < 2) return "01 first logo (stages 0-1)"
    if (stage == 2) return "02 second logo (stage 2)"
    if (stage < 12) return "03 picture sprites (stages 3-11)"
    if (stage < 15) return "04 picture explosion (stages 12-14)"
    if (stage == 15) return "05 plasma section (stage 15)"
    if (stage == 16) return "06 first still (stage 16)"
    if (stage == 17) return "07 metaballs (stage 17)"
    if (stage == 18) return "08 metaball warp (stage 18)"
    if (stage < 22) return "09 flare tunnel (stages 19-21)"
    if (stage < 24) return "10 second still (stages 22-23)"
    if (stage < 26) return "11 light-mapped objects (stages 24-25)"
    if (stage == 26) return "12 ellipsoid (stage 26)"
    if (stage < 29) return "13 bump-mapped objects (stages 27-28)"
    if (stage == 29) return "14 warped tunnel (stage 29)"
    return "15 closing still and credits (stages 30-34)"
}
FNR == 1 { next }
NR == FNR { g[$1] = $0; gs[$1] = $4; ng++; next }
{
    seen[$1] = 1; nn++
    p = part($4)
    total[p]++
    if (!($1 in g)) { extra[p]++; if (!(p in first)) first[p] = $1; next }
    if (g[$1] != $0) { changed[p]++; if (!(p in first)) first[p] = $1 }
}
END {
    for (f in g) if (!(f in seen)) { missing[part(gs[f])]++; total[part(gs[f])] += 0 }
    for (p in total) {
        if (changed[p] + extra[p] + missing[p] == 0) continue
        line = sprintf("  %-45s %6d of %6d refreshes changed", substr(p, 4), changed[p], total[p])
        if (extra[p]) line = line sprintf(", %d new", extra[p])
        if (missing[p]) line = line sprintf(", %d gone", missing[p])
        if (p in first) line = line sprintf(", first at refresh %d", first[p])
        print substr(p, 1, 2) line
    }
}' "$golden" "$new" | sort | cut -c3-
exit 1
