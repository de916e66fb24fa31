# The simulator and RealTraffic stand-ins around a Brindlewax.exe under Wine.
# Source it; it defines functions only. Needs WINEPREFIX (and DISPLAY) set.
# shellcheck shell=bash

# Prepares the user's settings in the Wine prefix for a run with the
# stand-ins: the simulator's install folder (given) with the demo Community
# tree the build wrote (<build>/liveries/demo) and bgltool's add-on
# sceneries (Oxford, and the synthetic Zurich packages: an Official one the
# scan links, two Community ones it generates LSZH.xml from, which then takes
# the place of the stock LSZH.xml), the airport scan due at the start, the
# mark that RealTraffic is installed on this PC, and any further settings as
# name=value (Windows paths for folders), e.g. LIG_AUTOMATIC=false
# "lfolder0=$(winepath -w "$folder")" RANDOM=false.
# Usage: bwx_prepare_standin_settings <install folder> <build folder> [name=value ...]
bwx_prepare_standin_settings() {
    local install=$1 build=$2
    shift 2
    local tree=$build/liveries/demo/Community
    [ -d "$tree" ] || { echo "no demo Community tree in $build/liveries/demo: build first" >&2; return 1; }
    mkdir -p "$install"
    rm -rf "$install/Community"
    cp -r "$tree" "$install/Community"
    # The add-on sceneries for the airport scan. The install path stays set,
    # so the UserCfg.opt written beside the install folder goes unread.
    local data
    data=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../data" && pwd)
    wine "$build/tools/bgltool/bgltool.exe" fake-sim --sim 2020 --candidate boxed \
        --profile "$(winepath -w "$install")-profile" --root "$(winepath -w "$install")" \
        --data "$(winepath -w "$data")" </dev/null >/dev/null || return 1
    local appdata
    appdata=$(bwx_wine_appdata)
    mkdir -p "$appdata/InsideSystems"
    touch "$appdata/InsideSystems/RealTraffic.jar"
    # The livery settings a run may change start from their defaults, so that
    # no run inherits another's from the shared prefix.
    bwx_set_parameters "MSFS_INSTALL_PATH=$(winepath -w "$install")" "SIM_CHOICE=MSFS 2020" AEROWINX=false \
        LIG_AUTOMATIC=true lfolder0= RANDOM=true SCAN_AIRPORTS=true "$@"
}

# %APPDATA% of the Wine prefix, and the program's parameters.xml in it.
bwx_wine_appdata() { winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')"; }
bwx_parameters_file() { echo "$(bwx_wine_appdata)/Brindlewax/parameters.xml"; }

# Sets settings in the prefix's parameters.xml, each name=value (Windows
# paths for folders); the others stay as they are.
# Usage: bwx_set_parameters name=value ...
bwx_set_parameters() {
    local parameters
    parameters=$(bwx_parameters_file)
    mkdir -p "$(dirname "$parameters")"
    python3 - "$parameters" "$@" <<'PY'
import os, sys, xml.etree.ElementTree as ET
path, items = sys.argv[1], sys.argv[2:]
settings = []
for item in items:
    name, sep, value = item.partition("=")
    if not sep or not name:
        sys.exit(f"not name=value: {item}")
    settings.append((name, value))
root = ET.parse(path).getroot() if os.path.exists(path) else ET.Element("parameters")
for name, value in settings:
    entry = next((e for e in root.findall("parameter") if e.get("name") == name), None)
    if entry is None:
        entry = ET.SubElement(root, "parameter", {"name": name})
    entry.set("value", value)
ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
PY
}

# Starts both stand-ins in the background; their pids go to BWX_STANDIN_PIDS.
# The user stands on E27 of the stock LSZH.xml the build serves. The simulator
# creates only the titles the demo Community tree installs, sends each STRINGV
# unpadded and its OPEN record with the reserved fields (fidelityWine.sh runs
# the other forms).
# Usage: bwx_start_standins <build folder> <source folder> <output folder> <seconds> [rt speed]
bwx_start_standins() {
    local build=$1 source=$2 out=$3 seconds=$4 speed=${5:-1}
    BWX_STANDIN_PIDS=()
    wine "$build/tools/simstandin/simstandin.exe" --port 30501 --inspect-port 30502 \
        --scenario "$(winepath -w "$source/tools/simstandin/scenarios/lszh-stand.json")" \
        --stands-dir "$(winepath -w "$build/refdata/server/downloads/MSFS/archive/stock")" \
        --svg "$(winepath -w "$out")\\scene.svg" --trace "$(winepath -w "$out")\\trace.csv" \
        --installed-titles "$(winepath -w "$build/liveries/demo/installed-titles.txt")" \
        --stringv-padding none --open-bytes 308 --empty-by-type reply --duration "$seconds" \
        </dev/null >"$out/sim.out" 2>&1 &
    BWX_STANDIN_PIDS+=($!)
    wine "$build/tools/rtstandin/rtstandin.exe" --edition professional --fit-altitudes --speed "$speed" \
        --replay "$(winepath -w "$source/data/trajectories/lszh-flights.csv")" \
        --log "$(winepath -w "$out")\\rt.log" --duration "$seconds" </dev/null >"$out/rt.out" 2>&1 &
    BWX_STANDIN_PIDS+=($!)
}

# The client faults the simulator stand-in has counted: messages on its pipe
# that held other than one whole packet. Fails when it does not answer.
# Usage: bwx_simstandin_faults [inspection port, default 30502]
bwx_simstandin_faults() {
    bwx_simstandin_command '{"cmd":"faults"}' "${1:-30502}" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["faults"])'
}

# Sends one command line to the simulator stand-in's control channel.
# Usage: bwx_simstandin_command <json> [inspection port, default 30502]
bwx_simstandin_command() {
    python3 -c 'import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[2])), 5)
s.sendall(sys.argv[1].encode() + b"\n")
print(s.recv(65536).decode().strip())' "$1" "${2:-30502}"
}
