#!/usr/bin/env bash
# The web build's node runner renders the default show to the same frame log as the
# native program, refresh for refresh, from the folder that tarni --export-web writes,
# also with jumps scripted by --keys; and the web build reports a missing or damaged
# timeline, and --export-web a missing web build, by name with status 1.
set -euo pipefail
tarni=$1 build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
web=${TARNI_WEB_BUILD:-$root/build/web}
data=$build/data
if [ ! -f "$web/tarni-node.js" ] || ! command -v node >/dev/null; then
    echo "SKIP: no web build in $web (cmake --preset web && cmake --build --preset web) or no node"
    [ -n "${TARNI_REQUIRE_WEB:-}" ] && exit 1  # CI: the web step must not skip
    exit 77
fi
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

TARNI_WEB_BUILD=$web "$tarni" --export-web "$work/site" --data "$data" > "$work/export.txt" 2>&1 ||
    { cat "$work/export.txt"; echo "--export-web failed"; exit 1; }
for f in index.html tarni-page.js tarni.js tarni.wasm files.json data/tarni.timeline \
         data/tarni.dat data/tarni.3d data/tarni.ofs data/tarni.gen; do
    [ -s "$work/site/$f" ] || { echo "the exported folder lacks $f"; status=1; }
done
ls "$work/site"/soundtrack.* >/dev/null 2>&1 || { echo "the exported folder has no soundtrack"; status=1; }
[ ! -e "$work/site/.soundtrack-baking.wav" ] || { echo "the export left its temporary WAV"; status=1; }

"$tarni" --render "$work/native" --data "$data" --frames none >/dev/null 2>&1
start=$(date +%s)
node "$web/tarni-node.js" --data "$work/site/data" --render "$work/wasm" --frames none \
    >/dev/null 2>"$work/node.err" || { tail -5 "$work/node.err"; echo "the node runner failed"; exit 1; }
echo "node render of the whole show: $(( $(date +%s) - start )) s"
bash "$root/tests/golden/compare.sh" "$work/native/frames.log" "$work/wasm/frames.log" || {
    echo "the wasm render differs from the native render"; status=1; }

# Jumps (next, back, home, one while paused) scripted with --keys: the wasm catches the
# show's jump as the native program does, and its frame log is the native one's.
keys=300:next,700:next,1000:back,1300:home,1400:pause,1450:next,1460:pause,1700:next
node "$web/tarni-node.js" --data "$work/site/data" --render "$work/wjump" --frames none \
    --keys "$keys" --until 2000 >/dev/null 2>"$work/node.err" ||
    { tail -5 "$work/node.err"; echo "the node runner failed with --keys"; status=1; }
"$tarni" --render "$work/njump" --data "$data" --frames none --keys "$keys" --until 2000 \
    >/dev/null 2>&1
[ "$(grep -c '^# jump to stage' "$work/njump/frames.log")" -eq 6 ] ||
    { echo "the native render with --keys did not jump six times"; status=1; }
cmp -s "$work/njump/frames.log" "$work/wjump/frames.log" ||
    { echo "the wasm's frame log with jumps differs from the native one"; status=1; }

# A PNG frame from the wasm (written without libpng) equals the native one.
node "$web/tarni-node.js" --data "$work/site/data" --render "$work/png" --frames 300 --until 300 \
    >/dev/null 2>&1
"$tarni" --render "$work/npng" --data "$data" --frames 300 --until 300 >/dev/null 2>&1
if command -v ffmpeg >/dev/null; then
    a=$(ffmpeg -loglevel error -i "$work/png/000300.png" -f rawvideo -pix_fmt rgb24 - | md5sum)
    b=$(ffmpeg -loglevel error -i "$work/npng/000300.png" -f rawvideo -pix_fmt rgb24 - | md5sum)
    [ "$a" = "$b" ] || { echo "the wasm's PNG of refresh 300 shows another picture"; status=1; }
fi

# Bad input: the message names the file (and the line), status 1.
expect_failure() {  # what, expected text, command...
    local what=$1 text=$2; shift 2
    set +e
    "$@" >"$work/out.txt" 2>&1
    local rc=$?
    set -e
    if [ $rc -ne 1 ] || ! grep -q -- "$text" "$work/out.txt"; then
        echo "$what: status $rc, wanted 1 and a message with \"$text\":"; cat "$work/out.txt"; status=1
    fi
}
mkdir "$work/bad"
cp "$work/site/data/"* "$work/bad/"
rm "$work/bad/tarni.timeline"
expect_failure "no timeline" "no tarni.timeline there" \
    node "$web/tarni-node.js" --data "$work/bad" --render "$work/r1" --frames none
sed '9s/.*/12 0 0 x -1 0 0 0 0/' "$work/site/data/tarni.timeline" > "$work/bad/tarni.timeline"
expect_failure "damaged timeline" "tarni.timeline: line 9:" \
    node "$web/tarni-node.js" --data "$work/bad" --render "$work/r2" --frames none
cp "$work/site/data/tarni.timeline" "$work/bad/tarni.timeline"
head -c 1000 "$data/tarni.XM" > "$work/bad/tarni.XM"
expect_failure "timeline of another module" "baked from another" \
    node "$web/tarni-node.js" --data "$work/bad" --render "$work/r3" --frames none
mkdir -p "$work/alone/bin"
cp "$tarni" "$work/alone/bin/tarni"
expect_failure "no web build" "cmake --preset web" \
    env -u TARNI_WEB_BUILD "$work/alone/bin/tarni" --export-web "$work/site2" --data "$data"
exit $status
