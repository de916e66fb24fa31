#!/usr/bin/env bash
# Builds the record parser's libFuzzer target with clang, AddressSanitizer and
# UBSan into build/fuzz (or $BWX_FUZZ_BUILD), and runs it for a bounded time on the seed records of
# tests/fuzz/corpus. Installs clang and its runtime when they are missing.
#
#   scripts/lib/fuzz.sh [seconds]      (default 60)
#
# Exits non-zero when the fuzzer finds a crash, a leak, undefined behaviour or
# a queued record that breaks the engine's assumptions; the input is kept in
# build/fuzz/artifacts/. What the fuzzer learns stays in build/fuzz/corpus, so
# the committed seeds never change.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BWX_ROOT"

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

BWX_PACKAGES+=(clang libclang-rt-14-dev)
bwx_install_packages

build=${BWX_FUZZ_BUILD:-$BWX_ROOT/build/fuzz}
bwx_log "build fuzz"
# Coverage instrumentation for every library the target links; the target
# itself adds the fuzzer's main.
if ! { cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DBWX_SANITIZE=ON -DBWX_FUZZ=ON &&
    cmake --build "$build" --target recordParserFuzz; } >"$build.log" 2>&1; then
    tail -n 60 "$build.log"
    exit 1
fi

bwx_log "fuzz the record parser for ${seconds} s"
mkdir -p "$build/corpus" "$build/artifacts"
export UBSAN_OPTIONS=print_stacktrace=1
# Datagrams are at most 16384 bytes; one input taking 10 s is a hang.
# Its progress goes to a log: only a finding's report is worth printing.
if ! "$build/tests/fuzz/recordParserFuzz" \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" \
    "$build/corpus" tests/fuzz/corpus >"$build/run.log" 2>&1; then
    grep -v -E '^#[0-9]+' "$build/run.log" | tail -n 80
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$build/run.log" || true
