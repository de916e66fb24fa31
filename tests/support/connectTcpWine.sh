#!/usr/bin/env bash
# Brindlewax.exe under Wine reaches a simulator on TCP through a
# SimConnect.cfg beside it: the native simulator stand-in when the native
# build is there, else the Windows one without its pipe. Checks that the
# stand-in lists the client and Log.txt names the simulator, then closes the
# window.
# Usage: connectTcpWine.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
export DISPLAY=${DISPLAY:-:99}
simPort=30531 inspectPort=30532
source "$source/tests/support/programRun.sh"
source "$source/scripts/lib/standins.sh"

bwx_prepare_program
bwx_prepare_standin_settings "$work/msfs" "$build"
scenario=$source/tools/simstandin/scenarios/lszh.json
native=$build/../native/tools/simstandin/simstandin
if [ -x "$native" ]; then
    "$native" --port "$simPort" --inspect-port "$inspectPort" --scenario "$scenario" --duration 120 \
        </dev/null >"$work/sim.out" 2>&1 &
else
    wine "$build/tools/simstandin/simstandin.exe" --port "$simPort" --inspect-port "$inspectPort" --pipe none \
        --scenario "$(winepath -w "$scenario")" --duration 120 </dev/null >"$work/sim.out" 2>&1 &
fi
pids+=($!)
simCommand() { bwx_simstandin_command "$1" "$inspectPort"; }
waitFor 60 simCommand '{"cmd":"list"}' >/dev/null 2>&1 || fail "the simulator stand-in did not start"

printf '[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$simPort" >"$work/SimConnect.cfg"
(cd "$work" && exec wine ./Brindlewax.exe </dev/null >"$work/program.out" 2>&1) &
program=$!
waitFor 90 inLog "MSFS 2020 (" || fail "the program did not connect to the simulator"
simCommand '{"cmd":"list"}' | grep -q '"client":"Brindlewax"' || fail "the stand-in does not list the client"
wine "$build/tools/closeWindow.exe" Brindlewax 30 </dev/null >/dev/null 2>&1 || fail "the window did not close"
waitFor 60 bash -c "! kill -0 $program 2>/dev/null" || fail "the program did not end after its window closed"
echo "connected over TCP through SimConnect.cfg ($(grep -o 'MSFS 2020 ([^)]*)' "$work/Log.txt" | head -n 1))"
