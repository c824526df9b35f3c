#!/usr/bin/env bash
# Runs the test suite N times and reports how many runs passed and which tests failed
# how often: the check that the suite's verdicts do not depend on the machine's speed
# or load. Not part of the test run itself.
#
#   tests/soak/suite_soak.sh [--fresh] [--ci] [--cpus LIST] [--busy K] N
#
#   --fresh      each run in a fresh clone of this repository's HEAD (built from nothing)
#   --ci         each run is .ci/run (CI=true, stdin from /dev/null) instead of scripts/test.sh
#   --cpus LIST  pin every run to these processors (taskset -c LIST), e.g. 0,1
#   --busy K     K busy loops share those processors for the whole soak
#
# Logs stay in the directory printed at the start.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fresh=0 ci=0 cpus="" busy=0
usage() { echo "usage: tests/soak/suite_soak.sh [--fresh] [--ci] [--cpus LIST] [--busy K] N" >&2; exit 2; }
while [ $# -gt 1 ]; do
    case $1 in
        --fresh) fresh=1 ;;
        --ci) ci=1 ;;
        --cpus) cpus=$2; shift ;;
        --busy) busy=$2; shift ;;
        *) usage ;;
    esac
    shift
done
[ $# -eq 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
runs=$1
[[ $busy =~ ^[0-9]+$ ]] || usage
logs=$(mktemp -d "${TMPDIR:-/tmp}/tarni-soak.XXXXXX")
echo "soak: $runs runs$([ $fresh = 1 ] && echo ", fresh clones")$([ -n "$cpus" ] && echo ", on processors $cpus")$([ "$busy" -gt 0 ] && echo ", $busy busy loops beside"); logs in $logs"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
busy_pids=()
cleanup() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for _ in $(seq "$busy"); do
    "${pin[@]}" sh -c 'while :; do :; done' &
    busy_pids+=($!)
done

passed=0
for i in $(seq "$runs"); do
    tree=$root
    if [ $fresh = 1 ]; then
        tree=$logs/clone$i
        git clone -q "$root" "$tree"
    fi
    cmd=(scripts/test.sh)
    [ $ci = 1 ] && cmd=(bash .ci/run)
    start=$SECONDS
    status=0
    (cd "$tree" && CI=true "${pin[@]}" "${cmd[@]}" </dev/null >"$logs/run$i.log" 2>&1) || status=$?
    took=$((SECONDS - start))
    failed=$(awk '/The following tests FAILED:/ { on = 1; next } on && /^\t/ { print $3 } on && !/^\t/ { on = 0 }' \
        "$logs/run$i.log" | sort -u | paste -sd' ' -)
    if [ $status -eq 0 ]; then
        passed=$((passed + 1))
        echo "run $i: passed in $took s"
    else
        echo "run $i: FAILED (status $status) in $took s: ${failed:-see $logs/run$i.log}"
        for t in $failed; do echo "$t" >> "$logs/failures.txt"; done
    fi
    [ $fresh = 1 ] && rm -rf "$tree"
done
echo "soak: $passed of $runs runs passed"
if [ -s "$logs/failures.txt" ]; then
    echo "failures by test:"
    sort "$logs/failures.txt" | uniq -c | sort -rn
fi
[ $passed -eq "$runs" ]
