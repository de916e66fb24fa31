#!/usr/bin/env bash
# Replays the recorded Zurich flights to the program on this PC as RealTraffic
# would: professional edition, QNH, traffic in real time and over again, until
# Ctrl+C. Extra arguments go to rtstandin (e.g. --duration 60 --log requests.txt).
# RTSTANDIN names the stand-in to run; by default the Windows build's, under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
standin="${RTSTANDIN:-$root/build/windows/tools/rtstandin/rtstandin.exe}"
data="$root/data/trajectories/lszh-flights.csv"
run=()
if [[ "$standin" == *.exe ]]; then
    run=(wine)
    data="Z:$data" # Wine sees the Unix root as drive Z:
fi
exec "${run[@]}" "$standin" --program 127.0.0.1 --edition professional --qnh 1018 \
    --replay "$data" --speed 1 --loop "$@"
