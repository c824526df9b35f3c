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
# flash: the same images as the offline render for the same refreshes. A loaded machine
# may miss a retrace: that refresh shows the previous image again, and as the show's
# frames wait for retraces its images come later from then on (and those drawn after a
# cue can differ, the cue having come at another frame). So refreshes must agree exactly
# until the first such repeat; after it an image only has to be one the offline render
# showed at most 16 refreshes earlier (the same when the very first refresh differs:
# the start stage's loading took longer than a refresh). The flash, timed by the
# music, must be on time, and at least four in five refreshes must agree; a loaded
# machine gets three tries.
flash=$(echo $whites | awk '{ print $1 }')
until=$((flash + 40))
compare_real_time() {
    "$tarni" --headless --device none --data "$data" --start-stage 24 --until "$until" \
        --frame-log "$work/rt.log" >/dev/null 2>&1
    awk -v flash="$flash" '
        NR == FNR { if (FNR > 1) { offline[$1] = $10; at[$10] = at[$10] " " $1 } next }
        FNR > 1 {
            n++; k = $1; h = $10
            if (!late && n > 1 && h == prev && offline[k] != offline[k - 1]) late = k
            # The part at the start stage loads its data in real time (offline it takes
            # no show time): a slow build may miss the first retrace before any repeat.
            if (!late && n == 1 && h != offline[k]) late = k
            ok = offline[k] == h
            if (!ok && late) {
                split(at[h], js, " ")
                for (i in js) if (js[i] <= k && js[i] >= k - 16) ok = 1
            }
            if (ok) same++; else if (++bad <= 20) diff = diff " " k
            if (k == flash && h == offline[flash]) flash_ok = 1
            prev = h
        }
        END {
            if (n < 40) { print "real-time run logged only " n " refreshes"; exit 1 }
            if (same < n * 0.8) {
                print "real time differs from the offline render in " n - same " of " n \
                      " refreshes (first ones:" diff ")" (late ? ", late from refresh " late : "")
                exit 1
            }
            if (!flash_ok) { print "real time does not show the white flash at refresh " flash; exit 1 }
        }' "$work/log/frames.log" "$work/rt.log"
}
for try in 1 2 3; do
    if compare_real_time; then exit 0; fi
    echo "(try $try of 3)"
done
exit 1
