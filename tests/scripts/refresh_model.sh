#!/usr/bin/env bash
# The refresh model in the default show, judged from the rendered pictures and from a
# real-time run:
# - each cue-5 event of stages 24 and 25 is followed within two refreshes by an
#   all-white refresh (the flash), read from the PNGs;
# - a headless real-time run shows the same refresh images as the offline renderer
#   (its frame log's hashes), flash included.
set -euo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is needed to read the PNGs"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stages 24-25 only: the seek lands on the same refreshes as a full run.
"$tarni" --render "$work/log" --data "$data" --frames none --start-stage 24 >/dev/null 2>&1
events=$(awk 'NR > 1 && ($4 == 24 || $4 == 25) { if (seen && $8 != cue5) print $1; cue5 = $8; seen = 1 }' \
    "$work/log/frames.log")
[ "$(echo $events | wc -w)" -ge 3 ] || { echo "expected three cue-5 events in stages 24-25, got: $events"; exit 1; }
list=$(for k in $events; do echo "$k:$((k + 2))"; done | paste -sd,)
"$tarni" --render "$work/png" --data "$data" --frames "$list" --start-stage 24 >/dev/null 2>&1

# A PNG is all white when every pixel of its RGB image is (255, 255, 255).
all_white() {
    [ "$(ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - | tr -d '\377' | wc -c)" -eq 0 ]
}
status=0
whites=""
for k in $events; do
    white=""
    for i in $k $((k + 1)) $((k + 2)); do
        png=$work/png/$(printf %06d "$i").png
        [ -f "$png" ] || { echo "refresh $i was not written"; exit 1; }
        if all_white "$png"; then white=$i; break; fi
    done
    if [ -z "$white" ]; then
        echo "cue-5 event at refresh $k: no all-white refresh among $k..$((k + 2))"
        status=1
    fi
    whites="$whites $white"
done
[ $status -eq 0 ] || exit $status

# Real time, headless and without sound, from stage 24 to a little past the first
# flash: the same images as the offline render for the same refreshes, flash included.
# The frame log of a real-time run marks (late_ms > 0) each refresh whose sample point
# passed while the show was not waiting, and the first one after the show woke from a
# wait so late that it read a cue the offline render gives it a frame later: the host
# fell behind there. A late refresh may show another image, and after one the show's
# frames can fall at other refreshes (a frame dropped, a cue acted on a frame early).
# So: every refresh taken on time must equal the offline render, the flash included;
# one that differs after a late refresh leaves the try undecided and it is repeated
# (five tries; the start stage loads its data in real time, so a slow build is late
# at its first refresh in every try, which alone decides nothing); one that differs
# with no late refresh before it is the program's fault.
flash=$(echo $whites | awk '{ print $1 }')
until=$((flash + 40))
compare_real_time() {
    "$tarni" --headless --device none --data "$data" --start-stage 24 --until "$until" \
        --frame-log "$work/rt.log" >/dev/null 2>&1
    awk -v flash="$flash" '
        NR == FNR { if (FNR > 1) offline[$1] = $10; next }
        FNR == 1 { if ($11 != "late_ms") { print "real-time frame log without late_ms: " $0; failed = 1; exit } next }
        {
            n++; k = $1; h = $10
            if ($11 > 0) { if (!late) late = k; if (!undecided) { last_late = k; by = $11 } next }
            on_time++
            if (offline[k] != h) {
                if (!late) {
                    print "the show differs from the offline render at refresh " k " while on time"
                    failed = 1; exit
                }
                if (!undecided) undecided = k
            }
            if (k == flash) flash_seen = 1
        }
        END {
            if (failed) exit 1
            if (n < 40) { print "real-time run logged only " n " refreshes"; exit 1 }
            if (undecided || !flash_seen) {
                print "the host fell behind by " by " ms at refresh " last_late \
                      (undecided ? " (refresh " undecided " then differed)" : " (the flash was late)")
                exit 3
            }
            print "real time: " on_time " of " n " refreshes on time, all as offline, flash included" \
                  (late ? " (late refreshes from " late ", the last " last_late " by " by " ms)" : "")
        }' "$work/log/frames.log" "$work/rt.log"
}
for try in 1 2 3 4 5; do
    status=0
    compare_real_time || status=$?
    [ $status -eq 0 ] && exit 0
    [ $status -eq 3 ] || exit 1
    echo "(try $try of 5)"
done
echo "the host fell behind in every try"
exit 1
