#!/usr/bin/env bash
# The play configuration (what scripts/play.sh builds) needs neither GoogleTest nor
# Google Benchmark: configured with both made unfindable it still succeeds, and it
# builds the program, the generators and the data, and no test or benchmark.
set -euo pipefail
tarni=$1 build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake -S "$root" -B "$work/b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARNI_TESTS=OFF -DTARNI_BENCH=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "the play configuration requires a test or benchmark package"
    exit 1
fi
# The presets say the same as this configuration.
grep -q '"name": "play"' "$root/CMakePresets.json" || { echo "no play preset"; exit 1; }
targets=$(ninja -C "$work/b" -t targets all | sed 's/:.*//')
status=0
for t in tarni tools/datagen/tarni-datagen tools/musicgen/tarni-musicgen data/tarni.dat \
         data/tarni.XM; do
    grep -qx "$t" <<<"$targets" || { echo "the play build lacks $t"; status=1; }
done
if grep -E '(^|/)(test_[a-z0-9_]+|tarni_bench)$' <<<"$targets"; then
    echo "the play build has test or benchmark targets"
    status=1
fi
exit $status
