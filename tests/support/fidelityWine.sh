#!/usr/bin/env bash
# Flies one recorded arrival in real time through Brindlewax.exe under Wine,
# between the simulator stand-in (tracing every frame) and the RealTraffic
# stand-in (altitudes fitted to the flight's field): CALIBRA-20181121, a King
# Air on a straight-in approach to Monastir (DTMB), from about 1,850 ft and
# 3 minutes out, so that the program creates it in the air and lands it. The
# user stands at DTMB. Then the fidelity checker holds the traced flight to
# its recording. On the way it weighs the program's CPU time against a
# process that only sleeps. The program's application-data folder lies below
# a folder named outside the ANSI code page, as under a profile such as
# C:\Users\Жанна, and the King Air's flight plan (DTMB to DTMB) must still
# reach the simulator by a path it can open.
# Usage: fidelityWine.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
export DISPLAY=${DISPLAY:-:99}
flight=CALIBRA-20181121
# Its recording from this many seconds after its first point: the last
# 285 s, from the approach to its stop.
cutS=660
flightS=285
# The flight starts this long after the RealTraffic stand-in, once the
# program has connected and its traffic reader listens.
shiftS=15
# The program shows it 30 s late and the checker looks 10 s past its end;
# 20 s to spare.
runS=$((shiftS + flightS + 30 + 10 + 20))
simPort=30521 inspectPort=30522

source "$source/tests/support/programRun.sh"
win() { winepath -w "$1"; }
now() { date +%s.%N; }
simCommand() { bwx_simstandin_command "$1" "$inspectPort"; }

bwx_prepare_program
# Monastir's own airport file, one stand where the flight stopped: without a
# file the program takes no park airport, and no ground record, there. The
# user stands 550 m clear of the flight's ground track, so that no collision
# rule takes the arrival away.
mkdir -p "$work/airports/my_simaddon"
cat >"$work/airports/my_simaddon/DTMB.xml" <<'XML'
<?xml version="1.0"?>
<meta>
	<info name="author" value="test" />
	<info name="version" value="11.3.0" />
	<info name="date" value="Dec 13, 2026" />
</meta>
<parameters>
	<parameter name="airport_name" value="Monastir Habib Bourguiba" />
	<parameter name="publisher" value="simaddon" />
	<parameter name="altitude" value="9" />
</parameters>
<parkpositions>
	<parkpos id="T1" latitude="35.759216" longitude="10.753841" heading="70.0" radius="20.0" cargo="false" ramp="true" />
</parkpositions>
XML
# The one flight, alone in its own replay file, from the cut on.
trajectories=$source/data/trajectories
recording=$work/flight.csv
{
    head -n 1 "$trajectories/more-flights.csv"
    grep "^$flight," "$trajectories/more-flights.csv" |
        awk -F, -v cut="$cutS" 'NR == 1 { first = $2 } $2 - first >= cut * 1000'
} >"$recording"
[ "$(wc -l <"$recording")" -gt 20 ] || fail "no recording of $flight"
# Its row of the reference table, which the checker matches to the recording.
reference=$work/reference.csv
{
    grep "^#" "$trajectories/more-reference.csv"
    grep -v "^#" "$trajectories/more-reference.csv" | head -n 1
    grep "^$flight," "$trajectories/more-reference.csv"
} >"$reference"

source "$source/scripts/lib/standins.sh"
# The demo tree goes into Community and the simulator creates only its
# titles. Without random picks the King Air, a private B350 of no livery's
# type, always gets "Cessna 208B Grand Caravan EX SKYDIVE", whose static data
# the stand-in's keyword table gives.
bwx_prepare_standin_settings "$work/msfs" "$build" RANDOM=false

# The prefix's application-data folder moves for this run (it runs alone,
# RUN_SERIAL) and is put back at exit. The settings just prepared move with it.
shellFolders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
savedFolders=$(mktemp -d)
wine reg export "$shellFolders\\User Shell Folders" "$(win "$savedFolders")\\user.reg" /y >/dev/null 2>&1 &&
    wine reg export "$shellFolders\\Shell Folders" "$(win "$savedFolders")\\shell.reg" /y >/dev/null 2>&1 ||
    fail "the prefix's shell folders could not be saved"
restoreAppData() {
    wine reg import "$(win "$savedFolders")\\user.reg" >/dev/null 2>&1 || echo "the User Shell Folders were not put back"
    wine reg import "$(win "$savedFolders")\\shell.reg" >/dev/null 2>&1 || echo "the Shell Folders were not put back"
    rm -rf "$savedFolders"
}
trap 'cleanup; restoreAppData' EXIT
preparedAppData=$(bwx_wine_appdata)
appData="$work/Zoë Жанна/AppData/Roaming"
mkdir -p "$appData"
cp -r "$preparedAppData/Brindlewax" "$preparedAppData/InsideSystems" "$appData/"
wine reg add "$shellFolders\\User Shell Folders" /v AppData /t REG_SZ /d "Z:${appData//\//\\}" /f >/dev/null 2>&1 ||
    fail "the application-data folder could not be moved"

# A STRINGV padded to 8 and the OPEN record without its reserved fields: the
# forms the stand-ins of the other runs do not send.
wine "$build/tools/simstandin/simstandin.exe" --port "$simPort" --inspect-port "$inspectPort" \
    --scenario "$(win "$source/tools/simstandin/scenarios/dtmb.json")" \
    --installed-titles "$(win "$build/liveries/demo/installed-titles.txt")" \
    --trace "$(win "$work")\\trace.csv" --record "$(win "$work")\\calls.jsonl" --duration $((runS + 180)) \
    --stringv-padding 8 --open-bytes 300 \
    </dev/null >"$work/sim.out" 2>&1 &
sim=$!
pids+=("$sim")
simReady() { simCommand '"list"' >/dev/null 2>&1; }
waitFor 60 simReady || fail "the simulator stand-in did not start"
# Its clock started when it began to answer, give or take a poll.
simStart=$(now)

# Nothing configured: the program finds the stand-in on the simulator's pipe.
(cd "$work" && exec wine ./Brindlewax.exe </dev/null >"$work/program.out" 2>&1) &
program=$!
waitFor 90 inLog "MSFS 2020 (" || fail "the program did not connect to the simulator"
waitFor 30 inLog "User aircraft title: Stand-in Airliner A320 Swiss" || fail "no user aircraft title"

wine "$build/tools/rtstandin/rtstandin.exe" --edition professional --fit-altitudes \
    --airports "$(win "$trajectories/more-airports.csv")" \
    --replay "$(win "$recording")" --shift "$flight=$shiftS" --duration $((runS + 60)) \
    </dev/null >"$work/rt.out" 2>&1 &
pids+=($!)
replayStarted() { grep -q "replay starts at Unix time" "$work/rt.out" 2>/dev/null; }
waitFor 60 replayStarted || fail "the RealTraffic stand-in did not start its replay"
rtStart=$(sed -n 's/.*replay starts at Unix time \([0-9.]*\).*/\1/p' "$work/rt.out" | head -n 1)
waitFor 60 inLog "Traffic Reader connected" || fail "the traffic reader did not start"
[ -d "$appData/Brindlewax/orig_dest" ] || fail "the program's flight plans are not in the moved application-data folder"

# While it flies: the program's CPU time per second beside the stand-ins,
# against a process that only sleeps in 1 ms, 10 ms and 1 s loops.
costS=60
cpuSeconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
wine "$build/tools/sleepLoops.exe" $((costS + 10)) </dev/null >/dev/null 2>&1 &
pids+=($!)
waitFor 30 pgrep -n -x sleepLoops.exe >/dev/null || fail "the sleep loops did not start"
programPid=$(pgrep -n -x Brindlewax.exe) || fail "no Brindlewax.exe process"
barePid=$(pgrep -n -x sleepLoops.exe)
sleep 2
programStart=$(cpuSeconds "$programPid") bareStart=$(cpuSeconds "$barePid")
sleep "$costS"
programCpu=$(awk -v a="$programStart" -v b="$(cpuSeconds "$programPid")" -v s="$costS" 'BEGIN { printf "%.1f", 100 * (b - a) / s }')
bareCpu=$(awk -v a="$bareStart" -v b="$(cpuSeconds "$barePid")" -v s="$costS" 'BEGIN { printf "%.1f", 100 * (b - a) / s }')
echo "CPU over ${costS} s: Brindlewax.exe ${programCpu}% of a core, the sleep loops ${bareCpu}% (at most twice as much is the goal)"
awk -v p="$programCpu" -v b="$bareCpu" 'BEGIN { exit !(p <= 2 * b) }' ||
    fail "Brindlewax.exe used ${programCpu}% of a core, more than twice the sleep loops' ${bareCpu}%"

sleep $((runS - costS - 2))
kill -0 "$program" 2>/dev/null || fail "the program ended early"
wine "$build/tools/closeWindow.exe" Brindlewax 30 </dev/null >/dev/null 2>&1 || fail "the window did not close"
waitFor 60 bash -c "! kill -0 $program 2>/dev/null" || fail "the program did not end after its window closed"
wait "$program" || true
# Over the pipe every message must have been one whole packet.
faults=$(bwx_simstandin_faults "$inspectPort") || fail "the simulator stand-in's control channel did not answer"
[ "$faults" = 0 ] || fail "the simulator stand-in counted $faults client faults: messages of other than one whole packet"
simCommand '{"cmd":"quit"}' >/dev/null || fail "the simulator stand-in's control channel did not answer"
waitFor 60 bash -c "! kill -0 $sim 2>/dev/null" || fail "the simulator stand-in did not end"
[ -s "$work/trace.csv" ] || fail "no trace"

# The simulator could open the plan from the folder outside the code page.
python3 - "$work/calls.jsonl" <<'PY' || fail "no flight plan the simulator could open"
import json, sys
plans = [c["args"] for c in map(json.loads, open(sys.argv[1], encoding="utf-8"))
         if c["call"] == "AISetAircraftFlightPlan"]
for plan in plans:
    print(f"flight plan {plan['path']}: opened {plan.get('opened')}, {plan.get('departureId')} to {plan.get('destinationId')}")
sys.exit(0 if plans and all(p.get("opened") and p.get("departureId") == "DTMB" for p in plans) else 1)
PY

# Both stand-ins count from their start: the replay began this far into the trace's clock.
replayStart=$(awk -v a="$rtStart" -v b="$simStart" 'BEGIN { printf "%.2f", a - b }')
checker=$build/tools/fidelity/fidelity.exe
status=0
wine "$checker" check --recording "$(win "$recording")" \
    --reference "$(win "$reference")" \
    --trace "$(win "$work/trace.csv")" --flight "$flight" --shift "$flight=$shiftS" \
    --stands "$(win "$work/airports/my_simaddon/DTMB.xml")" --dbase "$(win "$work/input")" \
    --replay-start "$replayStart" </dev/null >"$work/check.out" 2>&1 || status=$?
tr -d '\r' <"$work/check.out"
if [ "$status" -ne 0 ]; then
    # Kept for "fidelity check --svg" with the same options.
    cp "$work/trace.csv" "$build/fidelityWine-trace.csv"
    fail "$flight left the fidelity bounds (checker exit $status; trace in $build/fidelityWine-trace.csv, replay start $replayStart s)"
fi
grep -q "^$flight .*touchdown [0-9]" <(tr -d '\r' <"$work/check.out") || fail "$flight was not seen to touch down"
echo "$flight was created in the air and landed within the fidelity bounds"
