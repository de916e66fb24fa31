#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan (the
# fuzz preset, build/fuzz), and runs each for its share of a bounded time:
# the record parser on the seed records of tests/fuzz/corpus, the SimConnect
# client layer on the simulator's records of
# tests/fuzz/simconnect-receive-corpus, the simulator stand-in on the
# client's calls of tests/fuzz/standin-call-corpus, the airport parking file
# reader on the small airport files of tests/fuzz/parking-corpus, the
# parking paths on the links of tests/fuzz/parking-path-corpus and the park
# airport list on the files of tests/fuzz/park-airports-corpus, the
# aircraft.cfg parser on the files of tests/fuzz/cfg-parser-corpus, the
# registration-code readers on the files of tests/fuzz/regcodes-corpus and
# the livery cache reader on the caches of tests/fuzz/livery-cache-corpus and
# the scenery scan's manifest.json and UserCfg.opt texts on
# tests/fuzz/scenery-text-corpus with the Oxford package's JSON files, the
# BGL reader on the Oxford scenery of data/bgl/benjwri-egtk (a sixteenth
# each), the stand code on the airports of
# tests/fuzz/stands-engine-corpus (an eighth), and the traffic engine on the
# feed and simulator scripts of tests/fuzz/engine-corpus (the rest). Installs clang and its runtime when
# they are missing.
#
#   scripts/lib/fuzz.sh [seconds]      (default 60, at least 16, for all together)
#
# Exits non-zero when a fuzzer finds a crash, a leak, undefined behaviour or
# a broken check of its target; the input is kept in build/fuzz/artifacts/.
# What the fuzzers learn stays in build/fuzz/corpus-<target>, so the
# committed seeds never change.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BWX_ROOT"

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]] || [ "$seconds" -lt 16 ]; then
    echo "usage: $0 [seconds, at least 16]" >&2
    exit 2
fi

BWX_PACKAGES+=(clang libclang-rt-14-dev)
bwx_install_packages

build=$BWX_ROOT/build/fuzz
bwx_build fuzz || exit 1

mkdir -p "$build/artifacts"
export UBSAN_OPTIONS=print_stacktrace=1
failed=0

# fuzz <target> <seconds> <seed folder> <what> <timeout> <max length>: its
# progress goes to a log; only a finding's report is worth printing.
fuzz() {
    local target=$1 time=$2 seeds=$3 what=$4 timeout=$5 maxLen=$6
    local corpus="$build/corpus-$target" log="$build/run-$target.log"
    bwx_log "fuzz $what for ${time} s"
    mkdir -p "$corpus"
    # One input taking its timeout is a hang: the engine's runs a few
    # thousand ticks, so it gets longer.
    if ! "$build/tests/fuzz/$target" \
        -max_total_time="$time" -max_len="$maxLen" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "$seeds" >"$log" 2>&1; then
        grep -v -E '^#[0-9]+' "$log" | tail -n 80
        failed=1
        return
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
}

# The engine's inputs take far longer each: it gets the rest of the time,
# the stand code an eighth, the others a sixteenth each. Datagrams are at most
# 16384 bytes, and so are the engine's scripts and the SimConnect streams;
# airport files are far larger, links, publishers and park-airport lists
# short, and the stand code's airports repeat their options; aircraft.cfg
# files carry lines of hundreds of kilobytes; regcode files and caches are
# lists of short lines; the Oxford scenery file is 49,339 bytes.
share=$((seconds / 16 > 0 ? seconds / 16 : 1))
fuzz recordParserFuzz "$share" tests/fuzz/corpus "the record parser" 10 16384
fuzz simconnectReceiveFuzz "$share" tests/fuzz/simconnect-receive-corpus "the SimConnect client's records" 10 16384
fuzz standinCallFuzz "$share" tests/fuzz/standin-call-corpus "the simulator stand-in's calls" 10 16384
fuzz parkingFileFuzz "$share" tests/fuzz/parking-corpus "the airport parking file reader" 10 65536
fuzz parkingPathFuzz "$share" tests/fuzz/parking-path-corpus "the airport parking paths" 10 4096
fuzz fuzz_park_airports_txt "$share" tests/fuzz/park-airports-corpus "the park airport list" 10 4096
fuzz fuzz_stands_engine "$((2 * share))" tests/fuzz/stands-engine-corpus "the stand code" 20 8192
fuzz fuzz_cfg_parser "$share" tests/fuzz/cfg-parser-corpus "the aircraft.cfg parser" 10 131072
fuzz fuzz_regcodes "$share" tests/fuzz/regcodes-corpus "the registration-code readers" 10 65536
fuzz fuzz_livery_cache "$share" tests/fuzz/livery-cache-corpus "the livery cache reader" 10 65536
# The scenery texts' seeds: hand-written UserCfg.opt files and the Oxford
# package's manifest.json and layout.json.
sceneryTextSeeds="$build/seeds-fuzz_scenery_text"
mkdir -p "$sceneryTextSeeds"
cp tests/fuzz/scenery-text-corpus/* data/bgl/benjwri-egtk/manifest.json data/bgl/benjwri-egtk/layout.json "$sceneryTextSeeds"
fuzz fuzz_scenery_text "$share" "$sceneryTextSeeds" "the scenery scan's manifest and UserCfg.opt texts" 10 16384
fuzz fuzz_bgl_reader "$share" data/bgl/benjwri-egtk/scenery "the BGL airport reader" 10 65536
fuzz fuzz_traffic_engine "$((seconds - 13 * share))" tests/fuzz/engine-corpus "the traffic engine" 30 16384
exit "$failed"
