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

# The program with its documents and the built data packages.
bwx_prepare_program() {
    cp "$build/app/Brindlewax.exe" "$work/"
    cp -r "$source/docs" "$work/docs"
    mkdir -p "$work/input"
    cp "$build/refdata/input/"*.enc "$work/input/"
}
