#!/usr/bin/env bash
# Starts Brindlewax.exe under Wine in a scratch install folder, checks that a
# second start ends at once with -1 and leaves the first alone, closes the
# window as a user would, and checks the exit code and Log.txt.
# Usage: startAndClose.sh <Brindlewax.exe> <closeWindow.exe> <docs folder>
set -euo pipefail
exe=$1 closer=$2 docs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/"
cp -r "$docs" "$work/docs"
cd "$work"

wine ./Brindlewax.exe </dev/null >"$work/stdout.txt" 2>&1 &
program=$!

# The log is opened right after the instance mutex: once it is there, the
# first instance holds the mutex.
for _ in $(seq 1 600); do
    [ -s Log.txt ] && break
    if ! kill -0 "$program" 2>/dev/null; then
        echo "Brindlewax.exe ended before it opened Log.txt"
        exit 1
    fi
    sleep 0.1
done
if [ ! -s Log.txt ]; then
    kill "$program" 2>/dev/null || true
    echo "Brindlewax.exe did not open Log.txt"
    exit 1
fi

second=0
timeout 30 wine ./Brindlewax.exe </dev/null >"$work/second.txt" 2>&1 || second=$?
if [ "$second" -ne 255 ]; then
    kill "$program" 2>/dev/null || true
    echo "a second Brindlewax.exe exited with $second, not -1 (255)"
    exit 1
fi
if [ -e Log0.txt ]; then
    kill "$program" 2>/dev/null || true
    echo "the second Brindlewax.exe rotated the first one's Log.txt"
    exit 1
fi

if ! wine "$closer" Brindlewax 60 </dev/null; then
    kill "$program" 2>/dev/null || true
    echo "the main window did not open or close"
    exit 1
fi
status=0
wait "$program" || status=$?
if [ "$status" -ne 0 ]; then
    echo "Brindlewax.exe exited with $status"
    exit 1
fi
if ! head -n 1 Log.txt | grep -q '(utc) Brindlewax version 11.3.0 for MSFS 2020/2024'; then
    echo "Log.txt does not start with the banner:"
    cat Log.txt
    exit 1
fi
echo "started, a second start refused, closed, banner in Log.txt"
