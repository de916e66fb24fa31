# Shared by scripts/test and scripts/run. Source it; it defines functions only.
# shellcheck shell=bash

BWX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BWX_CACHE=${BWX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brindlewax}
export BWX_CACHE

bwx_log() { printf '\n=== %s\n' "$*"; }

bwx_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages the builds and tests need.
BWX_PACKAGES=(
    cmake ninja-build g++ pkg-config python3 openssl zip unzip file
    libpugixml-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libzip-dev zipcmp zipmerge ziptool
    libmsgsl-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 xvfb xauth
    autoconf automake libtool dpkg-dev
)

# apt-get source needs deb-src entries; add them beside the system's deb entries.
bwx_ensure_deb_src() {
    if (cd /tmp && apt-get source --print-uris pugixml 2>/dev/null | grep -q '\.dsc'); then
        return 0
    fi
    local target=/etc/apt/sources.list.d/brindlewax-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            bwx_as_root tee "$target.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' |
            bwx_as_root tee "$target.list" >/dev/null
    fi
    bwx_as_root apt-get update -qq
}

# Node.js and npm for the node-simconnect cross-check (tests/simconnect/nodeCheck).
BWX_NODE_PACKAGES=(nodejs npm)

# bwx_install_packages [package...]: installs those that are missing, by
# default BWX_PACKAGES.
bwx_install_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${BWX_PACKAGES[@]}")
    local missing=()
    local p
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        bwx_log "installing: ${missing[*]}"
        bwx_as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive bwx_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    if [ $# -eq 0 ]; then
        bwx_ensure_deb_src
    fi
}

# Debian's Node.js and npm, unless the machine has a node and an npm already:
# a Node.js of another origin brings its own npm, which Debian's conflicts with.
bwx_install_node() {
    if command -v node >/dev/null && command -v npm >/dev/null; then
        return 0
    fi
    bwx_install_packages "${BWX_NODE_PACKAGES[@]}"
}

# Builds (or finds in the cache) the mingw libraries; sets BWX_MINGW_PREFIX.
bwx_mingw_deps() {
    bwx_log "mingw libraries"
    BWX_MINGW_PREFIX=$("$BWX_ROOT/scripts/lib/mingw-deps.sh" "$BWX_CACHE" | tail -n 1)
    export BWX_MINGW_PREFIX
}

# The same in the background: their builds are mostly serial configure
# steps, so on a machine with few cores the native builds go on beside them.
# bwx_mingw_deps_wait waits, sets BWX_MINGW_PREFIX, and fails with the end of
# the log when the libraries could not be built.
bwx_mingw_deps_start() {
    mkdir -p "$BWX_ROOT/build"
    BWX_MINGW_LOG="$BWX_ROOT/build/mingw-deps.log"
    "$BWX_ROOT/scripts/lib/mingw-deps.sh" "$BWX_CACHE" >"$BWX_MINGW_LOG" 2>&1 </dev/null &
    BWX_MINGW_PID=$!
}

bwx_mingw_deps_wait() {
    bwx_log "mingw libraries"
    if ! wait "$BWX_MINGW_PID"; then
        tail -n 40 "$BWX_MINGW_LOG"
        return 1
    fi
    grep '^\[mingw-deps\]' "$BWX_MINGW_LOG" || true
    BWX_MINGW_PREFIX=$(tail -n 1 "$BWX_MINGW_LOG")
    export BWX_MINGW_PREFIX
}

# A Wine prefix of our own, a virtual display when there is none, and one
# persistent wineserver: without it every test pays Wine's start-up, and a
# wineserver started by a test would hold ctest's output pipe open.
bwx_start_wine() {
    export WINEPREFIX="$BWX_CACHE/wine"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -z "${DISPLAY:-}" ]; then
        local n=99
        while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        BWX_XVFB_PID=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        bwx_log "creating Wine prefix"
        wineboot -i </dev/null >/dev/null 2>&1 || true
        # Let the boot's own server finish before the persistent one starts.
        wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # Start Wine's service processes now, detached from any output pipe; the
    # first program run would start them otherwise, and they could keep the
    # pipe of a test or of its discovery open.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

bwx_stop_wine() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if [ -n "${BWX_XVFB_PID:-}" ]; then
        kill "$BWX_XVFB_PID" 2>/dev/null || true
    fi
}

# Configures and builds one preset (CMakePresets.json) into build/<preset>;
# the full output is in build/<preset>.log and shown only when something
# fails.
bwx_build() {
    local preset=$1
    local log="$BWX_ROOT/build/$preset.log"
    mkdir -p "$BWX_ROOT/build"
    bwx_log "build $preset"
    if ! { cmake --preset "$preset" -DBWX_MINGW_PREFIX="${BWX_MINGW_PREFIX:-}" &&
        cmake --build --preset "$preset"; } >"$log" 2>&1; then
        tail -n 60 "$log"
        return 1
    fi
    grep -E 'warning:' "$log" | sort -u | head -n 20 || true
}
