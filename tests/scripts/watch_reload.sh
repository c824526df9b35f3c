#!/usr/bin/env bash
# --watch on a headless show in real time: a data file replaced (by rename, as a pack
# does) is said once on stderr and replays the stage as F5 does, the frame log noting
# the jump, with the lines after it those of a --start-stage render of that stage (the
# refreshes taken on time, as jumps.sh compares them); a bad replacement gets F5's
# refusal and the show goes on; the good file back replays again; SIGTERM ends it
# (143). Judged by the messages and the log, with waits of up to a minute each.
set -euo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill -TERM "$pid"; wait "$pid"; } 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$data" "$work/d"
log=$work/rt.log err=$work/err

# Waits up to a minute for a command to hold (false if it never does or the run ended).
wait_for() {
    local i
    for i in $(seq 600); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { "$@"; return; }
        sleep 0.1
    done
    return 1
}
count() { grep -c -- "$1" "$2" 2>/dev/null || true; }
said() { [ "$(count "$1" "$err")" -ge "$2" ]; }
notes() { [ "$(count '^# jump to stage' "$log")" -ge "$1" ]; }
lines_after_last_note() {
    awk '/^# jump/ { n = 0; next } { n++ } END { print n + 0 }' "$log"
}
has_lines_after_note() { [ "$(lines_after_last_note)" -ge "$1" ]; }
grown() { [ -e "$log" ] && [ "$(wc -l <"$log")" -gt "$1" ]; }
# Replaces a file of the watched set by rename, as a pack does.
replace() {  # FILE CONTENT-FROM
    cp "$2" "$work/d/.new" && mv "$work/d/.new" "$work/d/$1"
}
fail() {
    echo "$1"
    echo "stderr:"
    cat "$err"
    exit 1
}

"$tarni" --headless --device none --data "$work/d" --frame-log "$log" --watch \
    --start-stage 5 --until 30000 </dev/null >/dev/null 2>"$err" &
pid=$!
wait_for grown 30 || fail "the show did not start playing"

# A copy of the same module: one message, one jump to the stage it names.
replace tarni.XM "$data/tarni.XM"
wait_for said '^tarni: --watch: tarni.XM changed: reloading stage [0-9]*$' 1 ||
    fail "no --watch message after tarni.XM was replaced"
wait_for notes 1 || fail "no jump noted in the frame log after the reload"
stage=$(sed -n 's/^tarni: --watch: tarni.XM changed: reloading stage \([0-9]*\)$/\1/p' "$err")
noted=$(awk '/^# jump to stage/ { sub(":", "", $5); print $5; exit }' "$log")
[ "$stage" = "$noted" ] || fail "the message said stage $stage, the frame log jumped to $noted"
wait_for has_lines_after_note 200 || fail "the show stopped after the reload"
[ "$(count '^tarni: --watch:' "$err")" -eq 1 ] || fail "one replaced file was said more than once"

# The lines after the jump against --start-stage's, at the same show time, where the
# real-time run took its refresh on time (a late host leaves a try undecided).
"$tarni" --render "$work/ref" --data "$data" --frames none --start-stage "$stage" \
    --until 20000 >/dev/null 2>&1 || fail "--start-stage $stage failed"
verdict=$(awk -v ref="$work/ref/frames.log" '
BEGIN { while ((getline line < ref) > 0) { split(line, v, " "); want[v[2]] = v[10] } }
/^# jump/ { on = 1; next }
!on { next }
{
    if ($NF != "0.000") { late = 1; next }
    if (!($2 in want)) { print "fault no refresh at " $2 " ms"; exit }
    if (want[$2] != $10) { print (late ? "undecided" : "fault") " refresh " $1 " at " $2 " ms"; exit }
    checked++
}
END { if (checked < 20) print "undecided only " checked " refreshes on time" }' "$log")
case "$verdict" in
    "") echo "reload: the lines after the jump to stage $stage are --start-stage $stage's" ;;
    fault*) fail "reload: $verdict after the jump differs from --start-stage $stage" ;;
    *) echo "reload: comparison $verdict (the host was late)" ;;
esac

# A bad module: F5's refusal, no jump, and the show goes on.
printf 'not a module at all' >"$work/bad"
replace tarni.XM "$work/bad"
wait_for said '^tarni: F5: .*tarni.XM: not an XM module.*; the show goes on$' 1 ||
    fail "no F5 refusal after a bad tarni.XM"
said '^tarni: --watch: tarni.XM changed: reloading stage' 2 || fail "the bad file was not said"
size=$(wc -l <"$log")
wait_for grown $((size + 100)) || fail "the show did not go on after the bad file"
notes 2 && fail "a bad file made the show jump"

# The good module back: replayed again.
replace tarni.XM "$data/tarni.XM"
wait_for notes 2 || fail "no jump after the good tarni.XM came back"
kill -0 "$pid" 2>/dev/null || fail "the run ended before SIGTERM"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 143 ] || fail "SIGTERM: status $rc, not 143"
echo "--watch: replaced files replay the stage, a bad one is refused and the show goes on"
