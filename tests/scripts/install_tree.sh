#!/usr/bin/env bash
# cmake --install gives a working installation: every file in place, and the installed
# program, run from an unrelated directory, finds and plays the installed data set
# (and, with that set gone, says where it looked). With the web build there, the page
# is installed too, and the installed program exports it without ffmpeg (a WAV
# soundtrack) to a site that plays in headless Chromium as the native render does.
set -euo pipefail
tarni=$1 build=$2
. "$(dirname "$0")/../support/web_site.sh"
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "cmake --install failed"; exit 1; }

status=0
fail() { echo "$*"; status=1; }
for f in bin/tarni bin/tarni-data bin/tarni-datagen bin/tarni-musicgen \
         share/tarni/tarni.dat share/tarni/tarni.3d share/tarni/tarni.ofs \
         share/tarni/tarni.gen share/tarni/tarni.XM \
         share/man/man6/tarni.6.gz share/applications/tarni.desktop \
         share/bash-completion/completions/tarni share/doc/tarni/copyright \
         share/icons/hicolor/48x48/apps/tarni.png share/icons/hicolor/128x128/apps/tarni.png; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for f in bin/tarni bin/tarni-data bin/tarni-datagen bin/tarni-musicgen; do
    [ -x "$prefix/$f" ] || fail "not executable: $f"
done
# The installed data set is the build's, byte for byte.
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    cmp -s "$build/data/$f" "$prefix/share/tarni/$f" || fail "installed $f differs from the build's"
done
# Every man page is installed, compressed, and carries the sections a user looks for.
for page in "$(dirname "$0")"/../../docs/man/*.6; do
    name=$(basename "$page")
    zcat "$prefix/share/man/man6/$name.gz" 2>/dev/null | cmp -s - "$page" ||
        fail "man page $name not installed as $name.gz"
done
man=$(zcat "$prefix/share/man/man6/tarni.6.gz")
for section in SYNOPSIS OPTIONS KEYS "DATA FILES" FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^\.SH \"\?$section" <<<"$man" || fail "tarni.6 has no $section section"
done
# The desktop entry starts the program without a terminal, with the icon installed.
desktop=$prefix/share/applications/tarni.desktop
grep -qx 'Exec=tarni --device auto' "$desktop" || fail "desktop entry: Exec"
grep -qx 'Terminal=false' "$desktop" || fail "desktop entry: Terminal"
grep -qx 'Icon=tarni' "$desktop" || fail "desktop entry: Icon"
for dir in "$prefix"/share/icons/hicolor/*x*; do
    n=${dir##*/}; n=${n%x*}
    png=$dir/apps/tarni.png
    # PNG signature, then the IHDR width and height as 32-bit big-endian numbers.
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ $((16#${header:32:8})) -eq "$n" ] && [ $((16#${header:40:8})) -eq "$n" ] ||
        fail "$png is not ${n}x${n}"
done
# The completion offers the options and the --device values.
words=$(bash -c 'source "$1"
    COMP_WORDS=(tarni --dev); COMP_CWORD=1; _tarni; echo "${COMPREPLY[*]}"
    COMP_WORDS=(tarni --device ""); COMP_CWORD=2; _tarni; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/tarni")
[ "$words" = $'--device\nauto sdl none' ] || fail "bash completion gave: $words"
# Every option of --help is offered by the completion, described in the man page's
# OPTIONS and listed in the README's option table, so none of them drifts apart.
options=$("$tarni" --help | grep -oE '^  --[a-z-]+' | tr -d ' ')
[ "$(wc -l <<<"$options")" -ge 10 ] || fail "--help lists only: $options"
wide=$("$tarni" --help | awk 'length > 79')
[ -z "$wide" ] || fail "--help has lines wider than an 80-column terminal: $wide"
completed=$(bash -c 'source "$1"; COMP_WORDS=(tarni --); COMP_CWORD=1; _tarni
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/tarni")
man_options=$(zcat "$prefix/share/man/man6/tarni.6.gz" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' |
    grep -A1 '^\.TP' | grep -oE '^\.B[IR]? \\-\\-[a-z\\-]+' | sed 's/^\.B[IR]* //; s/\\//g')
readme_options=$(grep -oE '^\| `--[a-z-]+|, `--[a-z-]+' "$(dirname "$0")/../../README.md" |
    grep -oE -- '--[a-z-]+')
for o in $options; do
    grep -qx -- "$o" <<<"$completed" || fail "bash completion does not offer $o"
    grep -qx -- "$o" <<<"$man_options" || fail "tarni.6 OPTIONS does not describe $o"
    grep -qx -- "$o" <<<"$readme_options" || fail "the README's option table does not list $o"
done
# The desktop entry is valid by the freedesktop rules.
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

# From an unrelated directory, with nothing else to find: the installed set plays.
mkdir -p "$work/elsewhere" "$work/home"
run() {
    (cd "$work/elsewhere" && env -u TARNI_DATA -u TARNI_WEB_BUILD -u XDG_DATA_HOME \
        HOME="$work/home" XDG_DATA_DIRS="$work/none" PATH="${run_path:-$PATH}" \
        "$prefix/bin/tarni" "$@")
}
if run --render "$work/r" --until 10 --frames none >"$work/out.txt" 2>"$work/err.txt"; then
    [ "$(wc -l <"$work/r/frames.log")" -eq 12 ] || fail "installed program: not 11 refreshes"
else
    cat "$work/err.txt"; fail "the installed program did not play its data"
fi
# --version: the program's version, then those of the SDL2 and libxmp it runs on, then
# the licence.
v='[0-9]+\.[0-9]+\.[0-9]+'
[[ $(run --version) =~ ^tarni\ $v$'\n'SDL2\ $v[^$'\n']*$'\n'libxmp\ $v$'\n'MIT\ licence ]] ||
    fail "installed program: --version says: $(run --version)"
# A man page that names a version of tarni names the one the program reports.
version=$(run --version | sed -n 's/^tarni //p')
for page in "$prefix"/share/man/man6/*.6.gz; do
    th=$(zcat "$page" | grep -m1 '^\.TH' || true)
    if [[ $th =~ \"tarni\ ([0-9][^\"]*)\" ]] && [ "${BASH_REMATCH[1]}" != "$version" ]; then
        fail "$(basename "$page") is for tarni ${BASH_REMATCH[1]}, the program is $version"
    fi
done
[[ $(zcat "$prefix/share/man/man6/tarni.6.gz" | grep -m1 '^\.TH' || true) == *"\"tarni $version\""* ]] ||
    fail "tarni.6 does not name version $version"
found=$(run --check-data | sed -n 1p)
[ "$found" = "data set: $prefix/share/tarni (installed beside the program)" ] ||
    fail "installed program: --check-data says '$found'"
# The web page, from the installation's share/tarni/web.
web_dir=$(sed -n 's/^TARNI_WEB_DIR:PATH=//p' "$build/CMakeCache.txt")
if [ -f "$web_dir/tarni.wasm" ]; then
    for f in index.html tarni-page.js tarni.js tarni.wasm; do
        cmp -s "$web_dir/$f" "$prefix/share/tarni/web/$f" || fail "share/tarni/web/$f is not the web build's"
    done
    [ "$(ls "$prefix/share/tarni/web" | wc -l)" -eq 4 ] ||
        fail "share/tarni/web holds more than the page: $(ls "$prefix/share/tarni/web")"
    # No ffmpeg on PATH: the soundtrack stays WAV, and the program says so.
    if run_path=/nonexistent run --export-web "$work/site" >"$work/out.txt" 2>"$work/err.txt"; then
        grep -q 'ffmpeg is not installed.*the soundtrack stays WAV' "$work/err.txt" ||
            fail "the export without ffmpeg does not say the soundtrack stays WAV"
        check_site "$work/site" "$prefix/share/tarni" "$prefix/share/tarni/web" ||
            fail "the installed program's export is not a whole site"
        [ -f "$work/site/soundtrack.wav" ] || fail "the export without ffmpeg has no soundtrack.wav"
        run --render "$work/native" --until 140 --frames none >/dev/null 2>&1
        play_site "$work/site" "$work/native/frames.log" "$work/play" 140 || {
            rc=$?
            [ $rc -eq 77 ] || fail "the page exported by the installed program does not play"
        }
    else
        cat "$work/err.txt"; fail "the installed program did not export the page"
    fi
else
    [ -n "${TARNI_REQUIRE_WEB:-}" ] && fail "no web build in $web_dir (CI: the web step must not skip it)"
    echo "note: no web build in $web_dir: the installed page is not checked"
    [ ! -e "$prefix/share/tarni/web" ] || fail "share/tarni/web installed without a web build"
    run --export-web "$work/site" >/dev/null 2>"$work/err.txt" && fail "exported without a page"
    grep -q 'Install the package tarni-web' "$work/err.txt" ||
        { cat "$work/err.txt"; fail "the missing page's message does not name tarni-web"; }
fi
# Without the installed set it says where it looked, the installed place among them.
mv "$prefix/share/tarni" "$prefix/share/tarni.away"
if run --render "$work/r2" --until 1 --frames none >/dev/null 2>"$work/err.txt"; then
    fail "played without a data set"
fi
grep -qF "$prefix/share/tarni  (installed beside the program)" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "the not-found message does not name the installed place"; }
# The message's own commands, run as given with the installed generators, make a set
# in the user's data directory that the search then finds.
make=$(sed -n '/where the search finds it:$/,$p' "$work/err.txt" | tail -n +2)
if [ -z "$make" ]; then
    fail "the not-found message gives no commands to make a set"
elif (cd "$work/elsewhere" && PATH="$prefix/bin:$PATH" HOME="$work/home" \
        bash -euc "$make") >"$work/make.log" 2>&1; then
    checked=$(run --check-data)
    [ "$(sed -n 1p <<<"$checked")" = \
      "data set: $work/home/.local/share/tarni (\$XDG_DATA_HOME/tarni, default ~/.local/share/tarni)" ] ||
        fail "the generated set is not the one found: $(sed -n 1p <<<"$checked")"
    [ "$(tail -n 1 <<<"$checked")" = "all data files OK" ] || fail "the generated set does not check"
else
    cat "$work/make.log"; fail "the not-found message's commands failed: $make"
fi
exit $status
