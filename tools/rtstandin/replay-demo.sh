#!/usr/bin/env bash
# Replays the recorded Zurich flights to the program on this PC as RealTraffic
# would: professional edition, traffic in real time and over again, until
# Ctrl+C. The altitudes are fitted to the field (the recording's QNH is
# unknown), so the QNH sent is 1013. Extra arguments go to rtstandin (e.g.
# --duration 60 --log requests.txt).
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
exec "${run[@]}" "$standin" --program 127.0.0.1 --edition professional --fit-altitudes \
    --replay "$data" --speed 1 --loop "$@"
