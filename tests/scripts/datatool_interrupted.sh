#!/usr/bin/env bash
# tarni-data never leaves a half-written file: an unpack or pack that fails to write
# (a file-size limit stands in for a full disk) exits 1 and leaves the target as it
# was (an unpacked set is complete or not there); one ended by SIGTERM or SIGHUP at any moment exits 128 + the signal, leaves no
# temporary file, and every file it leaves is whole (unpack) or the set is all old or
# all new (pack).
set -uo pipefail
build=$(realpath "$2")
tool=$build/tarni-data
data=$build/data
if [ ! -x "$tool" ] || [ ! -f "$data/tarni.dat" ] || [ ! -f "$data/tarni.XM" ]; then
    echo "tarni-data or the default data set is not built"; exit 77
fi
command -v python3 >/dev/null || { echo "python3 is needed to edit a point list"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; [ -f err ] && sed 's/^/  stderr: /' err; exit 1; }
temporaries() { find "$@" -name '.*tarni-data-*'; }
# Every file under $1 is the same file under $2 (nothing partial, nothing foreign).
whole() { (cd "$1" && find . -type f) | while read -r f; do cmp -s "$1/$f" "$2/$f" || echo "$f"; done; }

"$tool" unpack "$data" ref >/dev/null || fail "the reference unpack failed"

# A write error (here: a 1 MiB file-size limit, which the 2.3 MB tarni.XM passes) over
# an earlier unpack: status 1, the message names the file, the earlier one is kept.
cp -a ref out
(ulimit -f 1024; trap '' XFSZ; exec "$tool" unpack "$data" out --force) >/dev/null 2>err
rc=$?
[ $rc -eq 1 ] || fail "unpack over a file-size limit exited with $rc, expected 1"
grep -q 'tarni.XM.*cannot write: File too large' err || fail "the write error was not reported"
cmp -s ref/tarni.XM out/tarni.XM || fail "the failed unpack did not keep the earlier tarni.XM"
[ -z "$(temporaries out)" ] || fail "temporaries left: $(temporaries out)"
[ -z "$(whole out ref)" ] || fail "partial files left: $(whole out ref)"

cmp -s ref/manifest.json out/manifest.json || fail "the failed unpack did not keep the earlier set whole"
grep -q '; nothing was unpacked (out is as it was)$' err || fail "the message does not say what is left"

# Into a new directory and into an empty one: nothing is left of the failed unpack
# (the new directory is removed again), the message says so, and the next try,
# with room, is not refused as "not empty".
mkdir empty
for dir in new/deeper empty; do
    (ulimit -f 1024; trap '' XFSZ; exec "$tool" unpack "$data" "$dir") >/dev/null 2>err
    rc=$?
    [ $rc -eq 1 ] || fail "unpack into $dir over a file-size limit exited with $rc, expected 1"
    case $dir in
        empty) want='(empty is as it was)'; [ -z "$(ls -A empty)" ] || fail "left in empty: $(ls -A empty)" ;;
        *) want="($dir was removed again)"; [ ! -e new ] || fail "the failed unpack left new/" ;;
    esac
    grep -qF "nothing was unpacked $want" err || fail "unpack into $dir: the message does not say what is left"
    "$tool" unpack "$data" "$dir" >/dev/null 2>err || fail "the unpack into $dir after the failure was refused"
    [ -z "$(whole "$dir" ref)" ] || fail "the second unpack into $dir differs: $(whole "$dir" ref)"
done

# The same for pack: nothing in the target changes.
mkdir packed && cp "$data"/tarni.* packed/
(ulimit -f 1024; trap '' XFSZ; exec "$tool" pack ref packed) >/dev/null 2>err
[ $? -eq 1 ] || fail "pack over a file-size limit did not exit with 1"
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    cmp -s "$data/$f" "packed/$f" || fail "the failed pack changed $f"
done
[ -z "$(temporaries packed)" ] || fail "temporaries left: $(temporaries packed)"

# Signals at moments spread over an unpack (new directory and over an earlier one).
caught=0
for delay in 0.01 0.03 0.05 0.07 0.09 0.11 0.13 0.15 0.2; do
    for sig in TERM HUP; do
        rm -rf out && cp -a ref out && rm -rf new
        "$tool" unpack "$data" out --force >/dev/null 2>err & p1=$!
        "$tool" unpack "$data" new >/dev/null 2>err & p2=$!
        sleep "$delay"
        kill -s "$sig" $p1 $p2 2>/dev/null
        for p in $p1 $p2; do
            wait $p
            rc=$?
            case "$sig:$rc" in TERM:143 | HUP:129) caught=$((caught + 1)) ;; *:0) ;;
                *) fail "unpack ended by SIG$sig after ${delay}s exited with $rc" ;; esac
        done
        [ -z "$(temporaries out $([ -d new ] && echo new))" ] || fail "SIG$sig after ${delay}s left $(temporaries out new)"
        left=$(whole out ref; [ -d new ] && whole new ref)
        [ -z "$left" ] || fail "SIG$sig after ${delay}s left partial files: $left"
    done
done
[ $caught -gt 0 ] || fail "no signal reached an unpack while it ran"

# Signals at moments spread over a pack over an earlier, different set.
python3 - ref/paths/k0.json <<'PY' || fail "cannot edit k0.json"
import json, sys
p = sys.argv[1]; k = json.load(open(p)); k[0][0] += 1; open(p, "w").write(json.dumps(k))
PY
"$tool" pack ref other >/dev/null 2>err || fail "the edited set does not pack"
cmp -s other/tarni.dat "$data/tarni.dat" && fail "the edited set packs to the same tarni.dat"
for delay in 0.02 0.05 0.08 0.11 0.14 0.2; do
    rm -rf packed && mkdir packed && cp "$data"/tarni.* packed/
    "$tool" pack ref packed >/dev/null 2>err & p=$!
    sleep "$delay"
    kill -s TERM $p 2>/dev/null
    wait $p
    rc=$?
    [ $rc -eq 0 ] || [ $rc -eq 143 ] || fail "pack ended by SIGTERM after ${delay}s exited with $rc"
    [ -z "$(temporaries packed)" ] || fail "pack after ${delay}s left $(temporaries packed)"
    if [ -n "$(whole packed "$data")" ] && [ -n "$(whole packed other)" ]; then
        fail "pack ended after ${delay}s left a mix of the old and new sets"
    fi
done
echo ok
