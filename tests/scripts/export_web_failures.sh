#!/usr/bin/env bash
# tarni --export-web that cannot finish: every file it leaves is whole, and the site is
# either complete or not there (an earlier one in its place untouched), with one line
# saying which.
#  - No room (a small tmpfs, in a mount namespace of its own: root or user namespaces;
#    skipped with the reason where neither is allowed): a table of sizes, from too small
#    for the soundtrack to room for the whole site.
#  - Signals: SIGTERM, SIGINT and SIGKILL while the soundtrack is baked and while ffmpeg
#    encodes it: the status is 128 + the signal, nothing is left (no hidden WAV, no
#    partial Ogg, no empty data/) and no ffmpeg runs on.
#  - A file that cannot be linked into place once all are written: the half-written
#    site is removed.
# A stand-in web build (four small files) is enough: the page's files are only copied.
set -euo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/web_site.sh"
real_ffmpeg=$(command -v ffmpeg || true)
[ -n "$real_ffmpeg" ] && command -v python3 >/dev/null ||
    { echo "SKIP: needs ffmpeg and python3 (scripts/deps.sh test)"; exit 77; }
work=$(mktemp -d)
trap 'for p in $(cat "$work"/pids 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
mkdir "$work/web" "$work/bin" "$work/out"
for f in index.html tarni-page.js tarni.js tarni.wasm; do echo "stand-in $f" >"$work/web/$f"; done
export TARNI_WEB_BUILD=$work/web
status=0
fail() { echo "FAIL: $*"; [ -f "$work/err" ] && sed 's/^/  stderr: /' "$work/err"; status=1; }
kib() { echo $((($(stat -c %s "$1") + 1023) / 1024)); }

# Two whole exports first: with ffmpeg (Ogg), and with none on PATH (WAV, and it says so).
"$tarni" --export-web "$work/ref" --data "$data" >/dev/null 2>"$work/err" || fail "export failed"
check_site "$work/ref" "$data" "$work/web" || fail "the export with ffmpeg is not a whole site"
PATH=/nonexistent "$tarni" --export-web "$work/refwav" --data "$data" >/dev/null 2>"$work/err" ||
    fail "export without ffmpeg failed"
grep -q 'ffmpeg is not installed.*the soundtrack stays WAV' "$work/err" ||
    fail "without ffmpeg: no word that the soundtrack stays WAV"
check_site "$work/refwav" "$data" "$work/web" || fail "the export without ffmpeg is not a whole site"
W=$(kib "$work/refwav/soundtrack.wav")  # KiB of the baked WAV, of the Ogg, of the rest
O=$(kib "$work/ref/soundtrack.ogg")
D=$(($(du -sk --apparent-size "$work/ref" | cut -f1) - O))
echo "site sizes: WAV $W KiB, Ogg $O KiB, the rest $D KiB"

# No room. In its own mount namespace, so no mount outlives the test.
ns=
if unshare -m true 2>/dev/null; then ns="unshare -m"
elif unshare -rm true 2>/dev/null; then ns="unshare -rm"
fi
mkdir "$work/mnt"
# size in KiB | an earlier site there first | status | the message's words (ERE, && between
# lines) | soundtrack made
while IFS='|' read -r size earlier want words kept; do
    size=$((size))
    [ -n "$ns" ] || { echo "SKIP (no room, $size KiB): cannot mount a tmpfs here (needs root or user namespaces)"; continue; }
    rm -rf "$work/after" "$work/err"
    # shellcheck disable=SC2016
    $ns bash -c 'mount -t tmpfs -o "size=$1k" tarni-test "$2" || exit 99
        [ "$5" = yes ] && cp -a "$6" "$2/site"
        (cd "$2" && find . -type f -exec sha256sum {} + | sort) >"$7/before"
        set +e
        PATH=$8 "$3" --export-web "$2/site" --data "$4" >/dev/null 2>"$7/err"
        echo $? >"$7/rc"
        cp -a "$2" "$7/after"' _ "$size" "$work/mnt" "$tarni" "$data" "$earlier" "$work/ref" "$work" "$PATH" ||
        { echo "SKIP (no room, $size KiB): the tmpfs could not be mounted"; continue; }
    rc=$(cat "$work/rc")
    what="no room ($size KiB)"
    [ "$earlier" = no ] || what="no room ($size KiB, an earlier site there)"
    [ "$rc" = "$want" ] || fail "$what: status $rc, wanted $want"
    while read -r w; do
        grep -qE "$w" "$work/err" || fail "$what: the message does not say '$w'"
    done < <(sed 's/ *&& */\n/g' <<<"$words")
    if [ "$want" = 0 ]; then
        check_site "$work/after/site" "$data" "$work/web" || fail "$what: not a whole site"
        [ -f "$work/after/site/$kept" ] || fail "$what: no $kept"
        left=$(ls -A "$work/after" | grep -vx site || true)
    elif [ "$earlier" = yes ]; then
        (cd "$work/after" && find . -type f -exec sha256sum {} + | sort) | cmp -s - "$work/before" ||
            fail "$what: the earlier site changed"
        left=$(ls -A "$work/after" | grep -vx site || true)
    else
        left=$(ls -A "$work/after")
    fi
    [ -z "$left" ] || fail "$what: left behind: $left"
done <<END
4096|no|1|soundtrack.wav: cannot write: No space left on device; nothing written to .*/site$|
$W + $D / 2|no|1|keeping it as WAV && data/tarni\.[a-z0-9]+: cannot write: No space left on device; nothing written to .*/site$|
$W + $D + 512|no|0|ffmpeg could not encode the soundtrack.*keeping it as WAV|soundtrack.wav
$W + $O + $D + 512|no|0|^tarni: baking|soundtrack.ogg
$O + $D + $W / 2|yes|1|soundtrack.wav: cannot write: No space left on device; nothing written to .*/site$|
END

# Signals. fake_ffmpeg BODY: the ffmpeg on PATH records its pid, then runs BODY.
fake_ffmpeg() {
    printf '#!/bin/bash\necho $$ >>"%s/pids"\n%s\n' "$work" "$1" >"$work/bin/ffmpeg"
    chmod +x "$work/bin/ffmpeg"
    : >"$work/pids"
}
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
# Waits (a minute at most: the host's speed decides only how long) until the export
# is in the stage named.
wait_for_stage() {
    for _ in $(seq 600); do
        case $2 in
            baking) ls -l "/proc/$1/fd" 2>/dev/null | grep -qF " -> $work/out/" && return 0 ;;
            encoding) [ -s "$work/pids" ] && return 0 ;;
        esac
        alive "$1" || return 1
        sleep 0.1
    done
    return 1
}
# signal | stage | status | the message's words (none after SIGKILL)
while IFS='|' read -r sig stage want words; do
    fake_ffmpeg 'exec sleep 600'  # an encoder that never ends by itself
    rm -rf "$work/out" && mkdir "$work/out"
    PATH="$work/bin:$PATH" "$tarni" --export-web "$work/out/site" --data "$data" >/dev/null 2>"$work/err" &
    pid=$!
    what="SIG$sig while $stage"
    if ! wait_for_stage $pid "$stage"; then
        fail "$what: the export never reached that stage"
        wait $pid || true
        continue
    fi
    kill -"$sig" $pid
    # A minute is only an upper bound: a run that has not ended by then never will.
    for _ in $(seq 600); do alive $pid || break; sleep 0.1; done
    if alive $pid; then
        fail "$what: still running a minute after the signal"
        kill -9 $pid
    fi
    set +e
    wait $pid
    rc=$?
    set -e
    [ $rc -eq "$want" ] || fail "$what: status $rc, wanted $want"
    [ -z "$words" ] || grep -qE "$words" "$work/err" || fail "$what: the message does not say '$words'"
    for p in $(cat "$work/pids"); do
        for _ in $(seq 50); do alive "$p" || break; sleep 0.1; done
        alive "$p" && fail "$what: ffmpeg ($p) still runs"
    done
    left=$(ls -A "$work/out")
    [ -z "$left" ] || fail "$what: left behind: $left"
done <<'END'
TERM|baking|143|^tarni: interrupted; nothing written to .*/site$
INT|baking|130|^tarni: interrupted; nothing written to .*/site$
KILL|baking|137|
TERM|encoding|143|^tarni: interrupted; nothing written to .*/site$
INT|encoding|130|^tarni: interrupted; nothing written to .*/site$
KILL|encoding|137|
END

# Every file written, then one cannot take its name (a directory is in the way): the
# site's files that were linked already are removed again, the user's directory stays.
rm -rf "$work/out" && mkdir -p "$work/out/site/tarni.js"
set +e
"$tarni" --export-web "$work/out/site" --data "$data" >/dev/null 2>"$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "a name in the way: status $rc, wanted 1"
grep -qE 'site/tarni\.js: cannot write: .*; the half-written site in .*/site is removed$' "$work/err" ||
    fail "a name in the way: the message does not say the half-written site is removed"
left=$(cd "$work/out" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./site ./site/tarni.js " ] || fail "a name in the way: left $left"
[ $status -eq 0 ] && echo "ok"
exit $status
