#!/usr/bin/env bash
# Jumps through the show (next, back, home, and keys pressed while paused), scripted
# with --keys, give after each jump exactly what a --start-stage run of that stage
# gives: the same frame log lines but for their refresh numbers, and the same sound.
# - offline: exact, every line and every sample;
# - headless real time: each jump's first refresh is that render's first, and every
#   refresh taken on time after it (late_ms 0, none late before it since the jump)
#   equals the render's at the same show time (details below).
set -euo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stages the jumps of a log went to, in order.
jump_stages() { awk '/^# jump to stage/ { sub(":", "", $5); print $5 }' "$1"; }

# A --start-stage render of each stage a log jumped to (once each).
reference() {
    local s
    for s in $(jump_stages "$1" | sort -un); do
        [ -d "$work/s$s" ] && continue
        "$tarni" --render "$work/s$s" --data "$data" --frames none --start-stage "$s" \
            --until 20000 >/dev/null 2>&1 || { echo "--start-stage $s failed"; exit 1; }
    done
}

# Offline: every segment after a jump against its stage's render, line for line.
# (Offline a pause holds the show until the next scripted key, taken at once: the
# next at 1450 is pressed while paused, and the show stays paused after that jump.)
keys=300:next,700:next,1000:back,1300:home,1450:pause,1450:next,1460:pause,1700:next
"$tarni" --render "$work/jump" --data "$data" --frames none --keys "$keys" --until 2000 \
    >/dev/null 2>&1 || { echo "the render with --keys failed"; exit 1; }
log=$work/jump/frames.log
[ "$(jump_stages "$log" | paste -sd' ')" = "2 3 4 0 2 3" ] ||
    { echo "jumps went to $(jump_stages "$log" | paste -sd' '), not 2 3 4 0 2 3"; exit 1; }
reference "$log"
status=0
awk -v work="$work" '
/^# jump to stage/ { sub(":", "", $5); stage = $5; n = 0; next }
NR > 1 && stage != "" {
    line = $0; sub(/^[0-9]+ /, "", line)
    print stage, ++n, line
}' "$log" >"$work/after"
while read -r stage n rest; do
    want=$(awk -v n="$n" 'NR == n + 1 { sub(/^[0-9]+ /, ""); print; exit }' "$work/s$stage/frames.log")
    if [ "$rest" != "$want" ]; then
        echo "offline: refresh $n after the jump to stage $stage: '$rest', --start-stage: '$want'"
        status=1
        break
    fi
done <"$work/after"
# The sound after the last jump is --start-stage 3's from its first sample.
python3 - "$work/jump/audio.wav" "$work/s3/audio.wav" <<'PY' || status=1
import sys
a = open(sys.argv[1], 'rb').read()[44:]
b = open(sys.argv[2], 'rb').read()[44:]
at = a.rfind(b[:16384])
if at < 0 or a[at:] != b[:len(a) - at]:
    sys.exit("offline: the sound after the last jump is not --start-stage 3's")
PY
[ $status -eq 0 ] || exit $status

# Headless real time, no sound: the same jumps (pause has no window here). Each jump's
# first line is its stage's first refresh in the --start-stage render: the same show
# time and mode even when marked late (these stages show mode 13h from their first
# refresh on; a refresh of the timeline left, or one taken while the start-up ran in
# text mode, would not), all of it when on time. After it every refresh
# taken on time equals the render's at the same show time, up to the segment's first
# late one; from there the show may stand a refresh behind the render (a frame drawn
# late moves the rest of a part), so the rest of that segment is left out. A try is
# undecided when a jump's first refresh was late or the keys came so late that the
# jumps went elsewhere; it is repeated (five tries).
rt_keys=150:next,400:next,650:back,800:home
for try in 1 2 3 4 5; do
    "$tarni" --headless --device none --data "$data" --frame-log "$work/rt.log" \
        --keys "$rt_keys" --until 1000 </dev/null >/dev/null 2>&1 ||
        { echo "the headless run with --keys failed"; exit 1; }
    went=$(jump_stages "$work/rt.log" | paste -sd' ')
    if [ "$went" != "2 3 4 0" ]; then
        echo "real time: try $try undecided: the jumps went to $went, not 2 3 4 0 (keys taken late)"
        continue
    fi
    reference "$work/rt.log"
    verdict=$(awk -v work="$work" '
    function load(s,   f, line, n) {
        if (s in loaded) return
        loaded[s] = 1
        f = work "/s" s "/frames.log"
        n = 0
        while ((getline line < f) > 0) {
            if (++n == 1) continue
            split(line, v, " ")
            sub(/^[0-9]+ /, "", line)
            ref[s, v[2]] = line
            if (n == 2) first[s] = v[2] " " v[3]
        }
        close(f)
    }
    /^# jump to stage/ { sub(":", "", $5); stage = $5; n = 0; late = 0; load(stage); next }
    NR == 1 || stage == "" { next }
    {
        on_time = $NF == "0.000"
        line = $0; sub(/^[0-9]+ /, "", line); sub(/ [0-9.]+$/, "", line)
        if (++n == 1) {
            if ($2 " " $3 != first[stage]) {
                print "fault the jump to stage " stage " began with refresh " $1 " at " $2 " ms in mode " $3 ", --start-stage " stage " at " first[stage]
                exit
            }
            if (!on_time) { undecided = "the first refresh after the jump to stage " stage " was late"; late = 1; next }
        }
        if (!on_time) late = 1
        if (late) next
        if (!((stage, $2) in ref)) { print "fault no refresh at " $2 " ms in stage " stage; exit }
        if (ref[stage, $2] != line) {
            print "fault refresh " $1 " (" $2 " ms after the jump to stage " stage "), on time: \"" line "\", --start-stage " stage ": \"" ref[stage, $2] "\""
            exit
        }
    }
    END { if (undecided != "") print "undecided: " undecided }' "$work/rt.log")
    case "$verdict" in
        "") echo "real time: try $try equal to --start-stage from each jump on"; exit 0 ;;
        fault*) echo "real time: ${verdict#fault }"; exit 1 ;;
        *) echo "real time: try $try ${verdict}" ;;
    esac
done
echo "real time: undecided after five tries (the host was too late)"
exit 0
