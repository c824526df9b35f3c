#!/usr/bin/env bash
# Which part of the source may include which: the rules docs/ARCHITECTURE.md states,
# checked on every file (the build cannot see them all: libxmp's header is on the
# system include path). Each rule names the files it covers, the includes they may
# not have, and the exceptions; a broken rule names the file, the line and the rule.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
status=0
# rule <name> <files (find -regex)> <forbidden include (ERE)> [allowed file (ERE)]
rule() {
    local name=$1 files=$2 forbidden=$3 allowed=${4:-^$}
    local hits
    hits=$(find src tools -regextype posix-extended -regex "$files" -name '*.[ch]*' -print0 |
        xargs -0 grep -nHE "^#include [<\"]($forbidden)" | grep -vE "$allowed" || true)
    if [ -n "$hits" ]; then
        echo "rule broken: $name"
        echo "$hits" | sed 's/^/  /'
        status=1
    fi
}
show='src/(show|display|data|engine3d|scenes|effects2d)/.*'
# The show's code talks to the virtual PC only (its clock, the run's settings, the
# checked file reader); the program shell still inside the start-up names the rest.
rule "the show's code includes only the virtual PC from the platform" "$show" \
    'platform/' \
    '"platform/(vpc|clock|options|input_file)\.h"|^src/show/startup\.cpp:[0-9]+:#include "platform/(data_search|export_web|failure_box)\.h"'
rule "the show's code includes no library of the host" "$show" 'SDL|xmp\.h|emscripten|png\.h'
# Only the native host talks to SDL2 (loaded at run time through sdl_library.h).
rule "only the native host includes SDL2" '.*' 'SDL|platform/sdl_library\.h' \
    '^src/platform/(audio_sdl|display_loss|failure_box|library_versions|sdl_library|window_sdl)\.(cpp|h):'
# Only the music kit talks to libxmp (and the tools that inspect modules through it).
rule "only the music kit includes libxmp" '.*' 'xmp\.h' '^src/musickit/'
# Only the web host and the web music kit talk to the browser.
rule "only the web build includes emscripten" '.*' 'emscripten' '^src/(platform|musickit)/web/'
# The virtual PC's core names none of the hosts and outputs around it: they register
# listeners (platform/events.h).
rule "the virtual PC's core includes no host or output" \
    'src/platform/(vpc|clock|events|frame_hash|vpc_internal)\.(cpp|h)' 'platform/' \
    '"platform/(vpc|clock|events|options|vpc_internal)\.h"'
[ $status -eq 0 ] && echo "include rules: all hold"
exit $status
