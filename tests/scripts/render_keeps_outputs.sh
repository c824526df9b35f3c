#!/usr/bin/env bash
# A render into a directory that already holds an earlier render's files makes its own
# only once the data set and the module have loaded: a truncated data file, a damaged
# module or a bad object file ends the run with status 1 and a message naming the file,
# and the earlier frames, frames.log and audio.wav are still there, unchanged. So is an
# earlier --frame-log file.
set -uo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; sed 's/^/  stderr: /' "$work/err"; exit 1; }

"$tarni" --data "$data" --render "$work/out" --until 3 >/dev/null 2>"$work/err" ||
    fail "the first render failed"
# The earlier --frame-log file: a copy of the render's (a real-time run as short as
# --until 3 may write none on a loaded machine, where loading outlasts three refreshes).
cp "$work/out/frames.log" "$work/log"
(cd "$work/out" && sha256sum ./* "$work/log") >"$work/before"
[ "$(wc -l <"$work/before")" -eq 7 ] || fail "expected 4 PNGs, frames.log, audio.wav: $(ls "$work/out")"

# file%how to damage it (in $f)%what the message says
while IFS='%' read -r file damage message; do
    set=$work/set
    rm -rf "$set" && mkdir "$set"
    for g in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do ln -s "$data/$g" "$set/$g"; done
    f=$set/$file
    rm "$f" && cp "$data/$file" "$f"
    eval "$damage"
    for run in "--render $work/out" "--headless --frame-log $work/log"; do
        timeout 60 "$tarni" --data "$set" $run --until 3 >/dev/null 2>"$work/err"
        rc=$?
        [ $rc -eq 1 ] || fail "$file ($damage): $run exited with $rc, expected 1"
        grep -q "$file.*$message" "$work/err" || fail "$file ($damage): $run did not say '$message'"
        (cd "$work/out" && sha256sum ./* "$work/log") | cmp -s - "$work/before" ||
            fail "$file ($damage): $run changed or removed the earlier outputs"
    done
done <<'END'
tarni.dat%truncate -s 1000000 "$f"%file ends at byte 1000000
tarni.XM%printf 'Extended Mangle' | dd of="$f" conv=notrunc status=none%not an XM module
tarni.XM%truncate -s 300 "$f"%damaged or truncated
tarni.3d%truncate -s 5000 "$f"%object
tarni.gen%truncate -s 100 "$f"%lookup table
END
echo "ok"
