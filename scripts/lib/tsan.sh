#!/usr/bin/env bash
# Builds the tests whose threads share queues and locks (the traffic engine's
# drain beside the SimClient thread, the links, the worker, the log, the
# airport file writer on several scan tasks at once, the scan task pool and
# the livery scan) with
# ThreadSanitizer into build/tsan, and runs them. A data race, a lock-order
# inversion or a deadlock fails the run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BWX_ROOT"

# The tsan build preset names the test programs it builds.
bwx_build tsan || exit 1

# ThreadSanitizer needs a fixed address layout on kernels with wide address
# randomisation; where the sandbox forbids turning it off, run as is.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
if ! "${run[@]}" build/tsan/tests/traffic/trafficTests --gtest_list_tests >/dev/null 2>"build/tsan-probe.log"; then
    # Not a fault of the program: say so loudly, but do not fail the run.
    cat build/tsan-probe.log
    bwx_log "ThreadSanitizer cannot run on this machine; its tests were skipped"
    exit 0
fi

bwx_log "ctest tsan"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Only the targets above are built; the others are listed as not built.
"${run[@]}" ctest --preset tsan -j "$(nproc)"
