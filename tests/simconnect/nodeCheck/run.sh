#!/usr/bin/env bash
# The node-simconnect cross-check: node-simconnect, a SimConnect client
# written independently of ours, runs a whole session against the native
# simulator stand-in (session.js), then the program's client layer and
# node-simconnect make the same calls and must send the same bytes
# (sameBytes.js). Needs the native build's simstandin and referenceCalls, and
# node and npm: Debian's are installed when the machine has none. node-simconnect
# itself, pinned by package-lock.json, is installed once into the scripts'
# cache (the npm registry must be reachable then). Runs without a terminal, as
# in CI.
#
#   tests/simconnect/nodeCheck/run.sh [build folder]    (default build/native)
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/common.sh"

HERE=$BWX_ROOT/tests/simconnect/nodeCheck
BUILD=${1:-$BWX_ROOT/build/native}
# Away from the native tests' ports (31000-32700, 40000-59999) and RealTraffic's.
PORT_BASE=33000
PORT_SPAN=1000
START_ATTEMPTS=10

fail() {
    echo "node-simconnect cross-check: FAILED: $*" >&2
    exit 1
}

# Absolute: the program runs in a folder of its own.
BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || fail "no build folder ${1:-build/native}: build the native preset first"
STAND_IN=$BUILD/tools/simstandin/simstandin
PROGRAM=$BUILD/tests/simconnect/referenceCalls
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    bwx_install_node >&2 || fail "node and npm are missing and could not be installed"
fi
for file in "$STAND_IN" "$PROGRAM"; do
    [ -x "$file" ] || fail "$file is missing: build the native preset first"
done

# node-simconnect in the cache, in a folder named after the package files, so
# that a changed pin installs afresh and an unchanged one is reused.
install_modules() {
    local key dir fresh
    key=$(cat "$HERE/package.json" "$HERE/package-lock.json" | sha256sum | cut -c1-16)
    dir=$BWX_CACHE/node-check/$key
    if [ ! -f "$dir/installed" ]; then
        mkdir -p "$BWX_CACHE/node-check"
        fresh=$(mktemp -d "$BWX_CACHE/node-check/new.XXXXXX")
        cp "$HERE/package.json" "$HERE/package-lock.json" "$fresh/"
        # node-simconnect asks for Node.js 20, yet Debian 12's Node.js 18 runs
        # the check as well: a machine's engine-strict setting must not refuse it.
        if ! (cd "$fresh" && npm ci --no-audit --no-fund --update-notifier=false --engine-strict=false \
            --loglevel=error --cache "$BWX_CACHE/npm") >"$fresh/npm.log" 2>&1 </dev/null; then
            cat "$fresh/npm.log" >&2
            rm -rf "$fresh"
            fail "npm ci"
        fi
        touch "$fresh/installed"
        rm -rf "$dir"
        mv "$fresh" "$dir"
        # Earlier pins are of no more use.
        find "$BWX_CACHE/node-check" -mindepth 1 -maxdepth 1 -type d ! -name "$key" ! -name 'new.*' \
            -exec rm -rf {} +
    fi
    export NODE_PATH=$dir/node_modules
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bwx-node-check.XXXXXX")
standInPid=
cleanup() {
    if [ -n "$standInPid" ]; then
        kill "$standInPid" 2>/dev/null || true
        wait "$standInPid" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts the stand-in on two free ports; another program may hold a port
# picked at random, so a start that cannot listen is tried again elsewhere.
start_stand_in() {
    local _
    for _ in $(seq "$START_ATTEMPTS"); do
        port=$((PORT_BASE + RANDOM % PORT_SPAN))
        inspectPort=$((PORT_BASE + RANDOM % PORT_SPAN))
        [ "$port" -ne "$inspectPort" ] || continue
        # --duration: it ends by itself even if this script is killed outright.
        # --installed-titles: the titles the scripts create; others are refused.
        "$STAND_IN" --scenario "$BWX_ROOT/tools/simstandin/scenarios/lszh.json" --port "$port" \
            --inspect-port "$inspectPort" --raw-calls --installed-titles "$HERE/installedTitles.txt" \
            --duration 300 >"$WORK/standin.log" 2>&1 </dev/null &
        standInPid=$!
        for _ in $(seq 200); do
            if grep -q '^simstandin: simulator ' "$WORK/standin.log"; then
                return 0
            fi
            kill -0 "$standInPid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$standInPid" 2>/dev/null || true
        wait "$standInPid" 2>/dev/null || true
        standInPid=
        if ! grep -q 'cannot listen' "$WORK/standin.log"; then
            cat "$WORK/standin.log" >&2
            fail "the stand-in did not start"
        fi
    done
    cat "$WORK/standin.log" >&2
    fail "no free ports after $START_ATTEMPTS attempts"
}

install_modules
start_stand_in
printf '[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%s\n' "$port" >"$WORK/SimConnect.cfg"

# part <name> <script> [options]: one node script; its own watchdog ends it
# within a minute, timeout is the last resort.
part() {
    local name=$1 script=$2
    shift 2
    if ! timeout --foreground 120 node "$HERE/$script" --port "$port" --inspect-port "$inspectPort" "$@"; then
        echo "--- the stand-in's output:" >&2
        tail -n 30 "$WORK/standin.log" >&2
        fail "$name"
    fi
}
part "node-simconnect's session" session.js
part "the same bytes" sameBytes.js --program "$PROGRAM" --folder "$WORK"
kill -0 "$standInPid" 2>/dev/null || fail "the stand-in ended before the checks did"
echo "node-simconnect cross-check: passed (node-simconnect's session, and the program's calls byte for byte)"
