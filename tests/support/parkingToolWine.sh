#!/usr/bin/env bash
# parking.exe itself under Wine, against the build's download tree on a
# loopback server, in a working folder named beyond ASCII: the stock file of
# LSZH is fetched once and loaded, a learned file is saved and replaced by a
# rename, the nearest stand is found, and a thirdparty copy by a publisher
# whose name holds a blank and "ü" learns into that publisher's folder.
# usage: parkingToolWine.sh <windows build folder> <source folder>
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
exe="$build/tools/parking/parking.exe"
base=$(mktemp -d)
work="$base/Zoë"
mkdir -p "$work"
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$base"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    echo "--- Log.txt"; cat "$work/Log.txt" 2>/dev/null
    echo "--- download server"; cat "$base/server.log" 2>/dev/null
    exit 1
}
served() {
    python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=2)' \
        "http://127.0.0.1:$1/downloads/versions.json" 2>/dev/null
}
for _ in 1 2 3; do
    port=$((50000 + RANDOM % 10000))
    "$source/tools/refdata/serve.sh" "$build" "$port" >"$base/server.log" 2>&1 &
    server=$!
    for _ in $(seq 50); do served "$port" && break; sleep 0.2; done
    served "$port" && break
    kill "$server" 2>/dev/null; server=
done
[ -n "$server" ] || fail "the download server did not start"
export BRINDLEWAX_DOWNLOAD_BASE="http://127.0.0.1:$port/downloads/"

# tool <command...>: runs parking.exe in the working folder; its output, with
# Wine's CRs taken off, in $out, and its exit code in $rc.
tool() {
    out=$(cd "$work" && wine "$exe" "$@" 2>"$base/err.txt" </dev/null | tr -d '\r')
    rc=${PIPESTATUS[0]}
}
requests() { grep -c "\"GET $1 HTTP/1.1\" $2" "$base/server.log"; }
logHas() { tr -d '\r' <"$work/Log.txt" | grep -q -F -- "$1"; }
# No temporary is left anywhere in the working folder.
noTemporaries() {
    local left
    left=$(find "$work" \( -name '*.tmp' -o -name '*.part' \) -print)
    [ -z "$left" ] || fail "temporaries left: $left"
}

tool load LSZH
[ "$rc" = 0 ] || fail "load LSZH exited $rc: $(cat "$base/err.txt")"
[ "$(requests /downloads/MSFS/archive/stock/LSZH.xml 200)" = 1 ] || fail "LSZH.xml not fetched exactly once"
numbers=$(awk '$3 == "overlaps:" { print $1 }' <<<"$out" | tr '\n' ' ')
[ "$numbers" = "$(seq -s ' ' 1 164) " ] || fail "the stands are not numbered 1..164: $numbers"
links=$(awk '$3 == "overlaps:" { n += NF - 3 } END { print n }' <<<"$out")
[ "$links" = 52 ] || fail "$links overlap links, expected 26 pairs"
previous=0
for line in "          parking_percentage      : 30%" \
    "Airport file read from 'archive/stock/LSZH.xml' for Zürich Airport" \
    "          publisher               : stock" "          altitude                : 1417 ft" \
    "          num_parkpos             : 164" "          quality factor          :   " \
    "          RT traffic week         : 0"; do
    at=$(tr -d '\r' <"$work/Log.txt" | grep -n -F -x -- "$line" | head -1 | cut -d: -f1)
    [ -n "$at" ] && [ "$at" -gt "$previous" ] || fail "Log.txt misses or misorders: $line"
    previous=$at
done
noTemporaries

# The second round replaces the first one's learned file by a rename: a
# second name of the old file keeps the old bytes.
learned="$work/airports/learned/stock/LSZH.xml"
tool roundtrip LSZH
[ "$rc" = 0 ] || fail "roundtrip exited $rc: $out"
[ -f "$learned" ] || fail "no learned file at airports/learned/stock/LSZH.xml"
ln "$learned" "$base/first-learned.xml"
tool roundtrip LSZH
[ "$rc" = 0 ] || fail "the second roundtrip exited $rc: $out"
[ "$(stat -c %i "$learned")" != "$(stat -c %i "$base/first-learned.xml")" ] ||
    fail "the learned file was rewritten in place"
noTemporaries
: >"$work/Log.txt"
tool load LSZH
[ "$rc" = 0 ] || fail "load LSZH with its learned file exited $rc"
logHas "Read from learned airport file: 'airports\\learned\\stock\\LSZH.xml'" || fail "the learned file was not read"
tr -d '\r' <"$work/Log.txt" | grep -q -E '^          quality factor          : .*[0-9]' || fail "no quality factor"

tool nearest LSZH 47.4534 8.5586
[ "$out" = "A02 0.0012" ] || fail "nearest LSZH printed '$out'"
tool nearest EGTK 51.8369 -1.32
[ "$out" = "100.0" ] || fail "nearest EGTK printed '$out'"
[ "$(requests /downloads/MSFS/archive/stock/EGTK.xml 404)" = 1 ] || fail "EGTK.xml not asked exactly once"

tool check-stock LSZH
[ "$out" = "not suitable" ] || fail "check-stock printed '$out'"
logHas "===> LSZH not suitable for offline learning" || fail "no offline-learning verdict in Log.txt"

own="$work/airports/my_thirdparty/LSZH.xml"
mkdir -p "$(dirname "$own")"
sed 's/name="publisher" value="stock"/name="publisher" value="Höfe Scenery"/' \
    "$build/refdata/server/downloads/MSFS/archive/stock/LSZH.xml" >"$own"
grep -q 'Höfe Scenery' "$own" || fail "the thirdparty copy has no publisher"
tool roundtrip LSZH
[ "$rc" = 0 ] || fail "roundtrip of the thirdparty copy exited $rc: $out"
[ -f "$work/airports/learned/thirdparty/Höfe Scenery/LSZH.xml" ] ||
    fail "no learned file in the publisher's folder: $(find "$work/airports/learned" -type f)"
noTemporaries
echo "parking.exe: load, learned rename, nearest, stock check and a thirdparty publisher under Wine"
