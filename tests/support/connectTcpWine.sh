#!/usr/bin/env bash
# Brindlewax.exe under Wine reaches a simulator on TCP through the
# SimConnect.cfg beside it, started as a shortcut may start it, from another
# working folder (which holds a SimConnect.cfg naming nothing): the native
# simulator stand-in when the native build is there, else the Windows one
# without its pipe. The stand-in answers the first open with a version
# mismatch: that run shows error 95 once and does not open again. The next
# run connects, the stand-in lists the client and Log.txt names the simulator.
# Usage: connectTcpWine.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
export DISPLAY=${DISPLAY:-:99}
simPort=30531 inspectPort=30532 deadPort=30533
source "$source/tests/support/programRun.sh"
source "$source/scripts/lib/standins.sh"

bwx_prepare_program
bwx_prepare_standin_settings "$work/msfs" "$build"
scenario=$source/tools/simstandin/scenarios/lszh.json
native=$build/../native/tools/simstandin/simstandin
if [ -x "$native" ]; then
    "$native" --port "$simPort" --inspect-port "$inspectPort" --scenario "$scenario" --mismatch-opens 1 \
        --duration 300 </dev/null >"$work/sim.out" 2>&1 &
else
    wine "$build/tools/simstandin/simstandin.exe" --port "$simPort" --inspect-port "$inspectPort" --pipe none \
        --scenario "$(winepath -w "$scenario")" --mismatch-opens 1 --duration 300 </dev/null >"$work/sim.out" 2>&1 &
fi
pids+=($!)
simCommand() { bwx_simstandin_command "$1" "$inspectPort"; }
waitFor 60 simCommand '{"cmd":"list"}' >/dev/null 2>&1 || fail "the simulator stand-in did not start"
opens() { simCommand '{"cmd":"calls"}' | python3 -c 'import json, sys; print(sum(c["call"] == "Open" for c in json.load(sys.stdin)["calls"]))'; }

# The program in a folder of its own; its data stays in the working folder.
mkdir -p "$work/bin"
mv "$work/Brindlewax.exe" "$work/bin/"
programExe=$work/bin/Brindlewax.exe
printf '[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$simPort" >"$work/bin/SimConnect.cfg"
printf '[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$deadPort" >"$work/SimConnect.cfg"
cfgLine="SimConnect: $(winepath -w "$work/bin")\\SimConnect.cfg names 127.0.0.1:$simPort"

# The error, then three seconds more: longer than the pause before any further open.
refusedAWhile() { inLog "Error 95: SimConnect Version Mismatch" && sleep 3; }
runUntilClosed "$work" refused 90 "the version mismatch was not shown" refusedAWhile
shown=$(grep -c "SimConnect Version Mismatch, dwIndex: " "$work/Log.txt" || true)
[ "$shown" = 1 ] || fail "refused: the version mismatch is in Log.txt $shown times, not once"
[ "$(opens)" = 1 ] || fail "refused: the program opened again after the version mismatch"
grep -qF -- "$cfgLine" "$work/Log.txt" || fail "refused: Log.txt does not say the SimConnect.cfg beside the program was read"

connected() { inLog "MSFS 2020 (" && simCommand '{"cmd":"list"}' | grep -q '"sessionOpen":true'; }
runUntilClosed "$work" connected 90 "the program did not connect to the simulator" connected
echo "refused once with a version mismatch, then connected over TCP through the SimConnect.cfg beside the program" \
    "($(grep -o 'MSFS 2020 ([^)]*)' "$work/Log.txt" | head -n 1))"
