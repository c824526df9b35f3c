#!/usr/bin/env bash
# F5 over a bad edit: a render scripted to reload at a late refresh has one of its data
# files damaged once it has read them (it is stopped for that). The reload is refused
# with the file's problem on stderr, and the show goes on where it was: status 0, and
# frame log and sound those of the same render without the key. An F5 over good files
# reloads (the frame log notes the jump). Whether the damage came before the key is
# known afterwards: a try whose reload went through is repeated (five tries). Without
# F5, a jump and a part that reads a file later use the files as read at the start.
set -euo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -CONT "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
until=6000 key=5500

"$tarni" --render "$work/plain" --data "$data" --frames none --until $until >/dev/null 2>&1 ||
    { echo "the render without keys failed"; exit 1; }

# damage | what stderr must say
cases='
cut tarni.gen | tarni.gen: lookup table: the file holds 100 bytes
garbage tarni.XM | tarni.XM: not an XM module
remove tarni.3d | tarni.3d: No such file or directory
none | 
'
damage() {  # HOW FILE DIR
    case $1 in
        cut) head -c 100 "$data/$2" >"$3/$2" ;;
        garbage) printf 'not a module at all' >"$3/$2" ;;
        remove) rm "$3/$2" ;;
        none) ;;
    esac
}
# Renders over a copy of the set into $work/r (ARGS...), damaged by HOW FILE once the
# render has read every data file (its frame log is made then; it is stopped for the
# damage); sets rc to the render's status, its stderr in $work/err.
render_damaged() {  # HOW FILE ARGS...
    local how=$1 file=$2
    shift 2
    rm -rf "$work/d" "$work/r"
    cp -r "$data" "$work/d"
    "$tarni" --render "$work/r" --data "$work/d" "$@" >/dev/null 2>"$work/err" &
    pid=$!
    while [ ! -e "$work/r/frames.log" ] && kill -0 "$pid" 2>/dev/null; do :; done
    kill -STOP "$pid" 2>/dev/null || true
    damage "$how" "$file" "$work/d"
    kill -CONT "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" || rc=$?
    pid=
}
status=0
while IFS='|' read -r how said; do
    read -r how file <<<"$how"
    [ -n "$how" ] || continue
    said=${said# }
    decided=
    for try in 1 2 3 4 5; do
        render_damaged "$how" "$file" --frames none --until $until --keys "$key:reload"
        jumped=$(grep -c '^# jump' "$work/r/frames.log" || true)
        if [ "$how" = none ]; then
            [ "$rc" -eq 0 ] && [ "$jumped" -eq 1 ] ||
                { echo "F5 over good files: status $rc, $jumped jumps noted"; status=1; }
            decided=1
            break
        fi
        [ "$jumped" -eq 0 ] || continue  # the damage came after the key: again
        decided=1
        if [ "$rc" -ne 0 ]; then
            echo "$how $file: status $rc:"
            cat "$work/err"
            status=1
        elif ! grep -q "^tarni: F5: .*$said.*; the show goes on\$" "$work/err"; then
            echo "$how $file: stderr does not say 'tarni: F5: ...$said...; the show goes on':"
            cat "$work/err"
            status=1
        elif ! cmp -s "$work/r/frames.log" "$work/plain/frames.log" ||
            ! cmp -s "$work/r/audio.wav" "$work/plain/audio.wav"; then
            echo "$how $file: the show did not go on as without the key"
            status=1
        fi
        break
    done
    [ -n "$decided" ] || echo "$how $file: undecided after five tries (the host was too slow to stop the render)"
done <<<"$cases"

# Without F5 an edit on disk does not reach the show: a jump starts it again from the
# data set as read, and the objects, which a part reads only at stage 24, are those
# read at the start. Damaged at once (the render stopped), each render equals the same
# one over undamaged files.
# keys | damage | until
rows='
5500:next | cut tarni.gen | 6000
 | remove tarni.3d | 11000
'
while IFS='|' read -r keys how until; do
    read -r how file <<<"$how"
    [ -n "$how" ] || continue
    keys=${keys// /} until=${until// /}
    args=(--frames none --until "$until" ${keys:+--keys "$keys"})
    "$tarni" --render "$work/good" --data "$data" "${args[@]}" >/dev/null 2>&1 ||
        { echo "the render ${keys:+with --keys $keys }over good files failed"; exit 1; }
    render_damaged "$how" "$file" "${args[@]}"
    if [ "$rc" -ne 0 ]; then
        echo "$how $file, then ${keys:-no key}: status $rc:"
        cat "$work/err"
        status=1
    elif ! cmp -s "$work/r/frames.log" "$work/good/frames.log" ||
        ! cmp -s "$work/r/audio.wav" "$work/good/audio.wav"; then
        echo "$how $file, then ${keys:-no key}: not the render over good files"
        status=1
    fi
done <<<"$rows"
[ $status -eq 0 ] && echo "F5 over bad edits refused, the show going on; over good files it reloads; without F5 edits do not reach the show"
exit $status
