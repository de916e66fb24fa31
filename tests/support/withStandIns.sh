#!/usr/bin/env bash
# Runs Brindlewax.exe under Wine with the simulator stand-in and the
# RealTraffic stand-in (both Windows builds, under Wine too), then quits the
# simulator and checks that the program connected (over the simulator's pipe:
# there is no SimConnect.cfg), wrote each packet whole in a message of its own
# there (the stand-in's pipe is a message pipe, and it counts any other
# message as a client fault), exchanged its request lines with RealTraffic
# and closed down because the simulator was closed.
# Usage: withStandIns.sh <build folder> <source folder>
set -euo pipefail
build=$1 source=$2
source "$source/tests/support/programRun.sh"
inRtLog() { grep -q -- "$1" "$work/rt.log" 2>/dev/null; }

bwx_prepare_program

source "$source/scripts/lib/standins.sh"
bwx_prepare_standin_settings "$work/msfs" "$build"
bwx_start_standins "$build" "$source" "$work" 180 10
pids+=("${BWX_STANDIN_PIDS[@]}")
(cd "$work" && exec wine ./Brindlewax.exe </dev/null >"$work/program.out" 2>&1) &
program=$!

waitFor 60 inLog "MSFS 2020 (" || fail "the program did not connect to the simulator"
[ ! -e "$work/SimConnect.cfg" ] || fail "a SimConnect.cfg beside the program"
bwx_simstandin_command '{"cmd":"list"}' | grep -q '"client":"Brindlewax"' || fail "the stand-in does not list the client"
waitFor 30 inLog "User aircraft title: Stand-in Airliner A320 Swiss" || fail "no user aircraft title"
waitFor 60 inLog "RealTraffic connected" || fail "RealTraffic did not connect"
waitFor 30 inLog "Traffic Reader connected" || fail "the traffic reader did not start"
# The 15-second job sends the simulator time to the professional edition.
waitFor 60 inRtLog "Qs123=" || fail "no Qs123 line"
faults=$(bwx_simstandin_faults) || fail "the stand-in's control channel did not answer"
[ "$faults" = 0 ] || fail "the simulator stand-in counted $faults client faults: messages of other than one whole packet"

# The simulator quits: the program closes down by itself.
bwx_simstandin_command '{"cmd":"quit"}' >/dev/null ||
    fail "the stand-in's control channel did not answer"
waitFor 60 bash -c "! kill -0 $program 2>/dev/null" || fail "the program did not end after the simulator quit"
wait "$program" || true

inLog "Exiting: SIM WAS CLOSED" || fail "the close-down did not name the closed simulator"
for line in "Qs999=version" "Qs121=" "exit"; do
    inRtLog "$line" || fail "RealTraffic did not receive $line"
done
echo "connected to both stand-ins, exchanged the request lines, closed down when the simulator quit"
