#!/usr/bin/env bash
# Brindlewax.exe under Wine scans the liveries in manual mode: lfolder0 on
# data/liveries with the built data packages in input/. Three starts, each
# closed as a user would once its liveries are in:
#   1. the scan: its log lines, and the cache and reports equal the golden scan;
#   2. the next start reads the cache and scans nothing;
#   3. without input/AIG-regcodes.enc, a fresh scan gives the other golden scan.
# The scan runs on the worker before the program looks for the simulator, so
# no stand-in is needed.
# Usage: manualLiveriesWine.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
source "$source/tests/support/programRun.sh"
source "$source/scripts/lib/standins.sh"
golden=$source/tests/liveries/data/goldenScan

bwx_prepare_program
root=$(winepath -w "$source/data/liveries")
# The prefix is shared between runs: every setting the scan reads is set here.
settings=(LIG_AUTOMATIC=false "lfolder0=$root" SCAN_LIVERIES=true SUPPRESS_STUB=true)
for i in 1 2 3 4 5 6 7 8 9; do settings+=("lfolder$i="); done
bwx_prepare_standin_settings "$work/msfs" "$build" "${settings[@]}"

logLine() { tr -d '\r' <"$work/Log.txt" | grep -qxF -- "$1"; }
# The liveries are in once the worker waits for the simulator.
liveriesIn() { inLog "Waiting for MSFS 2020 ..."; }

# Starts the program, waits until the liveries are in and closes its window.
runOnce() { runUntilClosed "$work" "$1" 90 "the liveries were not in" liveriesIn; }

expectLine() { logLine "$2" || fail "$1: no line \"$2\""; }
expectIn() { inLog "$2" || fail "$1: no line with \"$2\""; }
expectNo() { ! inLog "$2" || fail "$1: a line with \"$2\""; }
expectGolden() {
    python3 "$source/tests/support/goldenScanFiles.py" "$golden/$2" "$work" "$root" ||
        fail "$1: the cache or the reports differ from goldenScan/$2"
}

# 1. The scan with the AIG package.
runOnce scan
# The program names its output folders relative to its own.
errors='output\errors' cache='output\LiveriesScanned.xml'
expectIn scan "liveries scan manual starts"
expectLine scan "1 don't use title read"
expectLine scan "35 liveries found in $root"
expectLine scan "35 liveries in $cache"
expectLine scan "1 invalid airline code, see $errors\\InvalidAirlineCodes.txt"
expectLine scan "7 invalid aircraft.cfg files, see $errors\\InvalidAircraftCfgFiles.txt"
expectLine scan "2 incomplete [fltsim.x] sections, see $errors\\IncompleFltsimSections.txt"
expectLine scan "32 registration codes"
expectNo scan "in-line regcode clashes"
offline=$work/output/info/OfflineRegcodes.txt
[ -f "$offline" ] || fail "scan: no output/info/OfflineRegcodes.txt"
last=$(tr -d '\r' <"$offline" | tail -n 1)
[ "$last" = "2 new regcodes added, 1 regcode defined as special" ] ||
    fail "scan: OfflineRegcodes.txt ends with \"$last\""
expectGolden scan with-aig

# 2. The next start reads the cache.
runOnce "second start"
expectLine "second start" "35 liveries read from $cache"
! grep -q "liveries scan .* starts" "$work/Log.txt" || fail "second start: the liveries were scanned again"
expectGolden "second start" with-aig

# 3. A fresh scan without the AIG package. The updater would fetch the package
# again from the download server: this start gets a base with no version list.
rm -rf "$work/output" "$work/input/AIG-regcodes.enc"
BRINDLEWAX_DOWNLOAD_BASE="${BRINDLEWAX_DOWNLOAD_BASE%downloads/}no-downloads/" runOnce "without AIG"
[ ! -e "$work/input/AIG-regcodes.enc" ] || fail "without AIG: input/AIG-regcodes.enc came back"
expectIn "without AIG" "liveries scan manual starts"
expectLine "without AIG" "36 liveries found in $root"
expectLine "without AIG" "1 in-line regcode clashes, see '$errors\\InlineRegcodes.txt'"
expectLine "without AIG" "30 registration codes"
expectGolden "without AIG" without-aig

echo "manual scan under Wine: golden cache and reports with and without the AIG package, cache read at the next start"
