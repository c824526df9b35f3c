#!/usr/bin/env bash
# Makes sure the Debian packages the build (and, with "test", the tests) need are
# installed: installs them with apt-get when run as root, otherwise prints the
# exact command and stops.
#   scripts/deps.sh        the build: program, generators, default data (scripts/play.sh)
#   scripts/deps.sh test   also the tests, benchmarks and package checks (scripts/test.sh)
#   scripts/deps.sh web    also the web build (preset web) and its checks: node, chromium
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libxmp-dev libpng-dev nlohmann-json3-dev
            libfreetype-dev fonts-dejavu-core)
test_pkgs=(python3 libgtest-dev libbenchmark-dev libopenmpt-dev openmpt123 xvfb xauth
           x11-apps x11-utils xdotool tmux ffmpeg sox clang libclang-rt-14-dev dpkg-dev lintian
           desktop-file-utils)
web_pkgs=(emscripten nodejs chromium python3 ffmpeg)

want=("${build_pkgs[@]}")
case "${1:-}" in
    "") ;;
    test) want+=("${test_pkgs[@]}") ;;
    web) want+=("${web_pkgs[@]}") ;;
    *) echo "usage: scripts/deps.sh [test|web]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || true
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
