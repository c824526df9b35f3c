# Sourced by the tests that export the web page (tarni --export-web).
#
# check_site SITE DATA WEB: SITE holds exactly the files of a site (the page, files.json,
# one soundtrack, data/ with the data set and the timeline), each complete: the data
# files are DATA's and the page files WEB's, byte for byte; files.json names every file
# with its size; a WAV soundtrack's header matches its length and an Ogg one ends with
# its last page. Prints each problem and returns 1 if there is one. Needs python3.
#
# play_site SITE NATIVE OUT UNTIL: serves SITE on 127.0.0.1 and plays it in headless
# Chromium (tests/support/cdp_page.js) with ?autostart&log&until=UNTIL. The page must end
# by itself with status 0, and the refreshes it logged must be NATIVE's (the frame log
# of a native render with --until UNTIL), line for line. The verdict does not depend on
# the host's speed: the page is waited for until it ends (cdp_page.js gives up only
# after minutes). Returns 0, 1 with the reason, or 77 without chromium, node or python3.

check_site() {
    python3 - "$@" <<'PY'
import json, os, sys
site, data, web = sys.argv[1:4]
problems = []
def bad(text):
    problems.append(text)
def read(path):
    with open(path, 'rb') as f:
        return f.read()
try:
    manifest = json.loads(read(os.path.join(site, 'files.json')))
except Exception as e:
    print(f'{site}/files.json: not readable JSON ({e})')
    sys.exit(1)
sound = manifest.get('soundtrack', {}).get('name', '')
if sound not in ('soundtrack.ogg', 'soundtrack.wav'):
    bad(f'files.json names the soundtrack {sound!r}')
want = {'index.html', 'tarni-page.js', 'tarni.js', 'tarni.wasm', 'files.json', sound,
        'data/tarni.dat', 'data/tarni.3d', 'data/tarni.ofs', 'data/tarni.gen',
        'data/tarni.timeline'}
have = set()
for top, dirs, files in os.walk(site):
    for name in files + [d for d in dirs if not os.listdir(os.path.join(top, d))]:
        have.add(os.path.relpath(os.path.join(top, name), site))
for name in sorted(have - want):
    bad(f'{site}: holds {name}, not a file of the site')
for name in sorted(want - have):
    bad(f'{site}: lacks {name}')
listed = [('data/' + e['name'], e['size']) for e in manifest.get('data', [])]
listed += [(sound, manifest['soundtrack'].get('size')), ('tarni.wasm', manifest.get('wasm', {}).get('size'))]
if sorted(n for n, _ in listed[:-2]) != sorted(n for n in want if n.startswith('data/')):
    bad(f'files.json lists the data files {[n for n, _ in listed[:-2]]}')
for name, size in listed:
    path = os.path.join(site, name)
    if os.path.isfile(path) and os.path.getsize(path) != size:
        bad(f'{name}: {os.path.getsize(path)} bytes, files.json says {size}')
for name in ('tarni.dat', 'tarni.3d', 'tarni.ofs', 'tarni.gen'):
    path = os.path.join(site, 'data', name)
    if os.path.isfile(path) and read(path) != read(os.path.join(data, name)):
        bad(f'data/{name} is not the data set\'s')
for name in ('index.html', 'tarni-page.js', 'tarni.js', 'tarni.wasm'):
    path = os.path.join(site, name)
    if os.path.isfile(path) and read(path) != read(os.path.join(web, name)):
        bad(f'{name} is not the web build\'s')
path = os.path.join(site, sound)
if os.path.isfile(path):
    b = read(path)
    if sound.endswith('.wav'):
        le = lambda at, n: int.from_bytes(b[at:at + n], 'little')
        if (b[:4] != b'RIFF' or b[8:16] != b'WAVEfmt ' or le(4, 4) != len(b) - 8 or
                b[36:40] != b'data' or le(40, 4) != len(b) - 44 or le(22, 2) != 2 or
                le(24, 4) != 44100 or le(34, 2) != 16 or len(b) < 44 + 44100 * 4):
            bad(f'{sound}: not a whole 44.1 kHz stereo WAV')
    else:
        last = b.rfind(b'OggS')
        # Page header: "OggS", version 0, header type (4: the stream's last page).
        if not b.startswith(b'OggS') or last < 0 or not b[last + 5] & 4:
            bad(f'{sound}: not a whole Ogg stream (no last page)')
timeline = os.path.join(site, 'data', 'tarni.timeline')
if os.path.isfile(timeline) and not read(timeline).endswith(b'\n'):
    bad('data/tarni.timeline does not end with a whole line')
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
}

play_site() {
    local site=$1 native=$2 out=$3 until=$4
    local chromium root
    chromium=$(command -v chromium || true)
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    if [ -z "$chromium" ] || ! command -v node >/dev/null || ! command -v python3 >/dev/null; then
        echo "no chromium, node or python3: the page was not played"
        return 77
    fi
    mkdir -p "$out"
    (
        set -e
        port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >/dev/null 2>&1 &
        server=$!
        trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
        for _ in $(seq 300); do
            python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/files.json')" \
                2>/dev/null && break
            sleep 0.1
        done
        # The page ends by itself at refresh $until; the seconds are only an upper bound.
        node "$root/tests/support/cdp_page.js" "$chromium" \
            "http://127.0.0.1:$port/?autostart&log&until=$until" "$out/page" 120 ||
            { tail -20 "$out/page/console.txt"; echo "the page did not play"; exit 1; }
        grep -q '^tarni: exit status 0$' "$out/page/console.txt" ||
            { tail -20 "$out/page/console.txt"; echo "the page did not end with status 0"; exit 1; }
        grep -E '^[0-9]+ [0-9]+\.[0-9]{3} (text|13h|101h) ' "$out/page/console.txt" >"$out/page.log" || true
        tail -n +2 "$native" >"$out/native.log"
        if ! cmp -s "$out/native.log" "$out/page.log"; then
            echo "the page's frame log ($(wc -l <"$out/page.log") refreshes) differs from the native render's ($(wc -l <"$out/native.log")):"
            diff "$out/native.log" "$out/page.log" | sed -n 1,5p || true
            exit 1
        fi
        echo "the page played refreshes 0 to $until as the native render does"
    )
}
