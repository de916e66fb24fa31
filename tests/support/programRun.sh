# Sourced by the scripts that run Brindlewax.exe under Wine beside the
# stand-ins: a work folder that goes at exit, with the program closed and the
# stand-ins stopped, and the helpers to wait and to fail with every log shown.
# Expects $build; the caller adds stand-in pids to "pids" and sets "program".
work=$(mktemp -d)
pids=()
cleanup() {
    if [ -n "${program:-}" ] && kill -0 "$program" 2>/dev/null; then
        wine "$build/tools/closeWindow.exe" Brindlewax 10 </dev/null >/dev/null 2>&1 || kill "$program" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    echo "--- Log.txt"; cat "$work/Log.txt" 2>/dev/null || true
    echo "--- RealTraffic stand-in"; cat "$work/rt.log" "$work/rt.out" 2>/dev/null || true
    echo "--- simulator stand-in"; cat "$work/sim.out" 2>/dev/null || true
    echo "--- download server"; cat "$work/server.log" 2>/dev/null || true
    exit 1
}
# waitFor <seconds> <command...>
waitFor() {
    local limit=$1; shift
    for _ in $(seq $((limit * 5))); do
        if "$@"; then return 0; fi
        sleep 0.2
    done
    return 1
}
inLog() { grep -q -- "$1" "$work/Log.txt" 2>/dev/null; }

# runUntilClosed <folder> <name> <seconds> <what> <condition...>: starts
# Brindlewax.exe in the folder (or $programExe, started in the folder),
# waits until the condition holds (or the program has ended), then closes its
# window as a user would; the program must end with 0. Each start writes its
# own Log.txt; the one before is kept as Log-before-<name>.txt.
runUntilClosed() {
    local folder=$1 name=$2 limit=$3 what=$4
    shift 4
    [ ! -e "$folder/Log.txt" ] || mv "$folder/Log.txt" "$folder/Log-before-$name.txt"
    (cd "$folder" && exec wine "${programExe:-./Brindlewax.exe}" </dev/null >"$folder/program.out" 2>&1) &
    program=$!
    waitFor "$limit" holdsOrEnded "$@" || true
    "$@" || fail "$name: $what within $limit s"
    wine "$build/tools/closeWindow.exe" Brindlewax 30 </dev/null >/dev/null 2>&1 ||
        fail "$name: the main window did not close"
    local status=0
    wait "$program" || status=$?
    program=
    [ "$status" -eq 0 ] || fail "$name: Brindlewax.exe exited with $status"
}
holdsOrEnded() { "$@" || ! kill -0 "$program" 2>/dev/null; }

downloadsServed() {
    python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=2)' \
        "http://127.0.0.1:$1/downloads/versions.json" 2>/dev/null
}

# The program with its documents and the built data packages, into a folder.
bwx_copy_program() {
    mkdir -p "$1/input"
    cp "$build/app/Brindlewax.exe" "$1/"
    cp -r "$source/docs" "$1/docs"
    cp "$build/refdata/input/"*.enc "$1/input/"
}

# The program, its documents and data packages in $work, and the build's
# download tree served on loopback as its download base: the program never
# reaches the real server (data packages, airport files).
bwx_prepare_program() {
    bwx_copy_program "$work"
    local port
    for _ in 1 2 3; do
        port=$((50000 + RANDOM % 10000)) # test ports, clear of RealTraffic's
        "$source/tools/refdata/serve.sh" "$build" "$port" >>"$work/server.log" 2>&1 &
        pids+=("$!")
        if waitFor 10 downloadsServed "$port"; then
            export BRINDLEWAX_DOWNLOAD_BASE="http://127.0.0.1:$port/downloads/"
            return 0
        fi
    done
    fail "the download server did not start"
}
