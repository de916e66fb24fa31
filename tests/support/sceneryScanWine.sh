#!/usr/bin/env bash
# Brindlewax.exe under Wine finds a fake simulator's package folder by itself
# and scans its add-on airports. Three starts, each closed once the scan ends:
#   1. MSFS 2020 from the Boxed UserCfg.opt, whose package root is named
#      beyond ASCII: the Oxford scenery generated, the Official Zurich linked,
#      the two Community Zurich packages generated (the later one wins), a
#      corrupt BGL reported, the user's own files left alone;
#   2. the scan again after the user edited the generated EGTK.xml: the edit
#      stays, the scan's other files are written anew;
#   3. MSFS 2024 from the Steam packages folder in a fresh program folder,
#      with the simaddon data package built from run 1's link file.
# The scan runs on the worker before either link opens: no stand-in is needed.
# Usage: sceneryScanWine.sh <build folder> <source folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
source "$source/tests/support/programRun.sh"
source "$source/scripts/lib/standins.sh"
stub=$work/stub
trap 'python3 "$source/tests/support/httpStub.py" stop --dir "$stub" >/dev/null 2>&1 || true; cleanup' EXIT

app=$work/app # the program folder of runs 1 and 2
fail() {
    echo "FAILED: $*"
    echo "--- Log.txt"; cat "$app/Log.txt" 2>/dev/null || true
    echo "--- AirportsScanLog.txt"; cat "$app/output/info/AirportsScanLog.txt" 2>/dev/null || true
    echo "--- download server"; cat "$stub"/*.log 2>/dev/null || true
    exit 1
}
wineTool() { wine "$build/tools/$1" "${@:2}" </dev/null >>"$work/tools.out" 2>&1 || fail "$1 ${*:2}: see $(cat "$work/tools.out")"; }


# The download folder: the build's data packages and stock LSZH.xml, and a
# stock EGTK.xml that may be learned off line.
served=$work/served
mkdir -p "$served"
cp -r "$build/refdata/server/downloads" "$served/"
cat >"$served/downloads/MSFS/archive/stock/EGTK.xml" <<'XML'
<?xml version="1.0"?>
<meta>
	<info name="author" value="Brindlewax" />
	<info name="MSFS" value="2020" />
</meta>
<parameters>
	<parameter name="airport_name" value="Oxford Airport" />
	<parameter name="publisher" value="stock" />
	<parameter name="altitude" value="270" />
	<parameter name="num_parkpos" value="1" />
	<parameter name="Qf_soft" value="0" />
	<parameter name="RT_traffic_week" value="31" />
</parameters>
<parkpositions>
	<parkpos id="sp2" latitude="51.830597" longitude="-1.314635" heading="91.7" radius="12.0" cargo="false" ramp="true" />
</parkpositions>
XML
python3 "$source/tests/support/httpStub.py" start --dir "$stub" --root "$served" >/dev/null ||
    fail "the download server did not start"
export BRINDLEWAX_DOWNLOAD_BASE="http://127.0.0.1:$(cat "$stub/http.port")/downloads/"

text() { tr -d '\r' <"$1"; }
logFile() { echo "$app/Log.txt"; }
reportFile() { echo "$app/output/info/AirportsScanLog.txt"; }
scanEnded() { grep -q -- "airports scan ends" "$app/Log.txt" 2>/dev/null; }
# The number of the first line of the file that holds the text, or nothing.
lineOf() { text "$1" | grep -n -F -- "$2" | head -n 1 | cut -d: -f1; }
expectIn() { text "$2" | grep -q -F -- "$3" || fail "$1: $(basename "$2") has no line with \"$3\""; }
expectLine() { text "$2" | grep -q -x -F -- "$3" || fail "$1: $(basename "$2") has no line \"$3\""; }
expectNo() { ! text "$2" | grep -q -F -- "$3" || fail "$1: $(basename "$2") has a line with \"$3\""; }
expectCount() {
    local count
    count=$(text "$2" | grep -c -F -- "$3" || true)
    [ "$count" = "$4" ] || fail "$1: $(basename "$2") has $count lines with \"$3\", not $4"
}
# expectOrder <run> <file> <text>...: the first lines holding the texts follow each other.
expectOrder() {
    local run=$1 file=$2 previous=0 at
    shift 2
    for line in "$@"; do
        at=$(lineOf "$file" "$line")
        [ -n "$at" ] && [ "$at" -gt "$previous" ] || fail "$run: $(basename "$file") misses or misorders \"$line\""
        previous=$at
    done
}
parameter() {
    python3 - "$(bwx_parameters_file)" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
entry = [e for e in ET.parse(sys.argv[1]).getroot().findall("parameter") if e.get("name") == sys.argv[2]]
print(entry[0].get("value") if entry else "<none>")
PY
}
ledgerPaths() { text "$app/airports/scan-ledger.txt" | awk '{ print $2 }' | sort | tr '\n' ' '; }
parkpos() { text "$1" | grep -c '<parkpos ' || true; }
hasParameter() { text "$1" | grep -q -F "<parameter name=\"$2\" value=\"$3\" />"; }

# Starts the program in $app, waits for the scan's end and closes its window.
runOnce() { runUntilClosed "$app" "$1" 120 "the scan did not end" scanEnded; }

# 1. MSFS 2020, found through the Boxed candidate's UserCfg.opt.
sim=$work/sim
mkdir -p "$sim/MSFS Zoë/Packages"
root=$(winepath -w "$sim/MSFS Zoë/Packages")
(cd "$sim" && wineTool bgltool/bgltool.exe fake-sim --sim 2020 --candidate boxed --profile profile \
    --root "MSFS Zoë\\Packages" --packages-path "$root" --data "$(winepath -w "$source/data")")
# A BGL whose header and section table are sound, so that the pre-check
# passes, but whose airport subsection runs past the end of the file.
cat >"$sim/broken.txt" <<'TABLE'
section 3
subsection
airport EGCC 1000 53.35 -2.27
name Broken
parking
stand 2 2 1 10 45 53.354 -2.275
patch32 subsection0.0+12 0x7FFFFFFF
TABLE
(cd "$sim" && wineTool bgltool/bgltool.exe make broken.txt broken.bgl)
# The automatic livery scan, which runs first, wants AI liveries in Community.
liveries=$build/liveries/demo/Community
cp -r "$liveries/." "$sim/MSFS Zoë/Packages/Community/"
mkdir -p "$sim/MSFS Zoë/Packages/Community/corrupt-airport/scenery"
mv "$sim/broken.bgl" "$sim/MSFS Zoë/Packages/Community/corrupt-airport/scenery/broken.bgl"
export BRINDLEWAX_TEST_SIM_APPDATA BRINDLEWAX_TEST_SIM_LOCALAPPDATA
BRINDLEWAX_TEST_SIM_APPDATA=$(winepath -w "$sim/profile/appdata")
BRINDLEWAX_TEST_SIM_LOCALAPPDATA=$(winepath -w "$sim/profile/localappdata")

bwx_copy_program "$app"
thirdparty=$app/airports/my_thirdparty simaddon=$app/airports/my_simaddon
mkdir -p "$thirdparty/mine"
echo '<parameters><parameter name="publisher" value="mine" /></parameters>' >"$thirdparty/XXXX.xml"
printf 'my notes\r\n' >"$thirdparty/mine/notes.txt"
cp -r "$thirdparty" "$work/user-before"
userFilesKept() {
    cmp -s "$work/user-before/XXXX.xml" "$thirdparty/XXXX.xml" || fail "$1: the user's XXXX.xml changed"
    diff -r "$work/user-before/mine" "$thirdparty/mine" >/dev/null || fail "$1: the user's folder changed"
}

bwx_set_parameters MSFS_INSTALL_PATH= MSFS_2024_INSTALL_PATH= ALL_INSTALL_PATH= "SIM_CHOICE=MSFS 2020" \
    SCAN_AIRPORTS=true SCAN_LIVERIES=true LIG_AUTOMATIC=true lfolder0= AEROWINX=false
runOnce "run 1"
log=$(logFile) report=$(reportFile)
[ -f "$report" ] || fail "run 1: no output/info/AirportsScanLog.txt"
expectIn "run 1" "$log" "MSFS detection, no Store:"
expectIn "run 1" "$log" "MSFS detection, no Steam1:"
expectIn "run 1" "$log" "MSFS detection, no Steam2:"
expectIn "run 1" "$log" "UserCfg.opt: InstalledPackagesPath=$root"
expectNo "run 1" "$log" "No install path detected"
expectNo "run 1" "$log" "Add-on airport scan is not part of this build yet"
expectOrder "run 1" "$log" "airports scan  starts" "The scan will search 2 folders" "Airports scan successful" \
    "airports scan ends"
expectIn "run 1" "$log" "EGTK copied to TBLO\\EGTK.xml"
expectIn "run 1" "$log" "zip folder 'TBLO'"
[ "$(parameter MSFS_INSTALL_PATH)" = "$root" ] || fail "run 1: MSFS_INSTALL_PATH is '$(parameter MSFS_INSTALL_PATH)'"
[ "$(parameter SCAN_AIRPORTS)" = false ] || fail "run 1: SCAN_AIRPORTS is still on"

expectLine "run 1" "$report" "Scanning for addon airports in $root\\Official"
expectLine "run 1" "$report" "Scanning for addon airports in $root\\Community"
expectCount "run 1" "$report" "Scanning for addon airports in" 2
expectOrder "run 1" "$report" "Scanning for addon airports in $root\\Official" \
    "from filename => publisher simaddon" "simaddon airport LSZH linked to archive/simaddon/LSZH.xml" \
    "Scanning for addon airports in $root\\Community" \
    "publisher 'Benjwri' found" "thirdparty Benjwri EGTK does not exist" \
    "===> EGTK has 80 parkpos while archived one has 0" "Generated EGTK.xml: 80 positions" \
    "broken.bgl" "Generated LSZH.xml: 164 positions, of which 16 helipads" \
    "Generated LSZH.xml: 163 positions, of which 16 helipads"
expectCount "run 1" "$report" "broken.bgl" 1
expectIn "run 1" "$report" "offset 88 (0x58)"

# The generated Oxford file holds the golden fixture's parameters and stands.
egtk=$thirdparty/EGTK.xml
hasParameter "$egtk" publisher Benjwri && hasParameter "$egtk" altitude 242 && hasParameter "$egtk" num_parkpos 80 ||
    fail "run 1: EGTK.xml's parameters: $(text "$egtk" | head -n 14)"
for absent in BGLpath manufacturer creator; do
    ! text "$egtk" | grep -q "name=\"$absent\"" || fail "run 1: EGTK.xml has a $absent"
done
[ "$(parkpos "$egtk")" = 80 ] || fail "run 1: EGTK.xml holds $(parkpos "$egtk") stands"
ids=$(text "$egtk" | sed -n 's/.*<parkpos id="\([^"]*\)".*/\1/p')
[ "$(head -n 1 <<<"$ids")" = ep1 ] && [ "$(tail -n 1 <<<"$ids")" = wp9 ] ||
    fail "run 1: EGTK.xml's stands run from $(head -n 1 <<<"$ids") to $(tail -n 1 <<<"$ids")"
for stand in "sp2 51.830597 -1.314635 91.7 12.0" "p1 51.835540 -1.316942 317.1 6.0" \
    "nwp1 51.834308 -1.316310 319.2 32.0" "wp20 51.832948 -1.317514 267.2 6.0" "np10 51.832339 -1.314294 343.5 6.0"; do
    read -r id lat lon heading radius <<<"$stand"
    text "$egtk" | grep -q -F "<parkpos id=\"$id\" latitude=\"$lat\" longitude=\"$lon\" heading=\"$heading\" radius=\"$radius\"" ||
        fail "run 1: EGTK.xml's $id: $(text "$egtk" | grep "id=\"$id\"")"
done
! text "$egtk" | grep '<parkpos ' | grep -q -v -F 'cargo="false" ramp="true"' || fail "run 1: EGTK.xml has a stand that is no ramp"
lszh=$thirdparty/LSZH.xml
[ "$(parkpos "$lszh")" = 163 ] && hasParameter "$lszh" num_parkpos 163 ||
    fail "run 1: my_thirdparty/LSZH.xml is not the update's, with $(parkpos "$lszh") stands"
[ "$(text "$simaddon/LSZH.txt")" = "archive/simaddon/LSZH.xml" ] && [ "$(tail -c 1 "$simaddon/LSZH.txt" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "run 1: my_simaddon/LSZH.txt holds '$(cat -A "$simaddon/LSZH.txt")'"
[ -f "$app/TBLO/EGTK.xml" ] || fail "run 1: no TBLO/EGTK.xml"
userFilesKept "run 1"
[ "$(ledgerPaths)" = "my_simaddon/LSZH.txt my_thirdparty/EGTK.xml my_thirdparty/LSZH.xml " ] ||
    fail "run 1: the ledger lists $(ledgerPaths)"

# 2. The user edits the generated EGTK.xml; the next scan keeps the edit. The
# scan's other files get second names, so that a rewrite shows.
sed -i 's/name="altitude" value="242"/name="altitude" value="250"/' "$egtk"
hasParameter "$egtk" altitude 250 || fail "run 2: the edit did not take"
cp "$egtk" "$work/egtk-edited.xml"
ln "$lszh" "$work/lszh-run1.xml"
ln "$simaddon/LSZH.txt" "$work/lszh-run1.txt"
bwx_set_parameters SCAN_AIRPORTS=true
runOnce "run 2"
cmp -s "$work/egtk-edited.xml" "$egtk" || fail "run 2: the user's edit of EGTK.xml is gone"
expectIn "run 2" "$report" "EGTK.xml is a user file: the generated EGTK.xml is not written"
for pair in "$lszh $work/lszh-run1.xml" "$simaddon/LSZH.txt $work/lszh-run1.txt"; do
    read -r now before <<<"$pair"
    cmp -s "$now" "$before" || fail "run 2: $(basename "$now") changed its content"
    [ "$(stat -c %i "$now")" != "$(stat -c %i "$before")" ] || fail "run 2: $(basename "$now") was not written again"
done
userFilesKept "run 2"
[ "$(ledgerPaths)" = "my_simaddon/LSZH.txt my_thirdparty/LSZH.xml " ] || fail "run 2: the ledger lists $(ledgerPaths)"

# 3. MSFS 2024 from the Steam packages folder, in a fresh program folder. The
# server now holds the simaddon package, made from run 1's link file.
package=$work/simaddon-package
mkdir -p "$package" "$served/downloads/mysimaddon24"
cp "$simaddon/LSZH.txt" "$package/"
(cd "$work" && wineTool datapkg/datapkg.exe zip simaddon-package served/downloads/mysimaddon24/my_simaddon2024.zip)
mapfile -t versions < <(grep -E '^[a-z]+=' "$source/data/refdata/versions.txt")
(cd "$served/downloads" && wineTool datapkg/datapkg.exe versions versions.json "${versions[@]}" simaddon=1.0.0)
sim24=$work/sim24
mkdir -p "$sim24"
(cd "$sim24" && wineTool bgltool/bgltool.exe fake-sim --sim 2024 --candidate steam-packages --profile profile \
    --data "$(winepath -w "$source/data")")
cp -r "$liveries/." "$sim24/profile/appdata/Microsoft Flight Simulator 2024/Packages/Community/"
BRINDLEWAX_TEST_SIM_APPDATA=$(winepath -w "$sim24/profile/appdata")
BRINDLEWAX_TEST_SIM_LOCALAPPDATA=$(winepath -w "$sim24/profile/localappdata")
root24="$BRINDLEWAX_TEST_SIM_APPDATA\\Microsoft Flight Simulator 2024\\Packages"
app=$work/app3
bwx_copy_program "$app"
bwx_set_parameters "SIM_CHOICE=MSFS 2024" MSFS_2024_INSTALL_PATH= ALL_INSTALL_PATH= MYSIMADDON24_VERSION= \
    SCAN_AIRPORTS=true
runOnce "run 3"
log=$(logFile) report=$(reportFile)
expectLine "run 3" "$log" "Steam packages:$root24"
expectIn "run 3" "$log" "my_simaddon2024.zip unzipped 1 files"
expectNo "run 3" "$log" "simaddon version not found"
expectIn "run 3" "$log" "The scan will search 1 folder"
expectCount "run 3" "$report" "Scanning for addon airports in" 1
expectLine "run 3" "$report" "Scanning for addon airports in $root24\\Community"
[ "$(ls -A "$app/airports/my_simaddon")" = LSZH.txt ] && cmp -s "$package/LSZH.txt" "$app/airports/my_simaddon/LSZH.txt" ||
    fail "run 3: my_simaddon holds $(ls -A "$app/airports/my_simaddon"), not the package's LSZH.txt"
text "$app/airports/my_thirdparty/EGTK.xml" | grep -q -F '<info name="MSFS" value="2024" />' ||
    fail "run 3: the generated EGTK.xml is not for MSFS 2024"

echo "airport scan under Wine: found through UserCfg.opt and Steam, generated, linked and kept the user's files"
