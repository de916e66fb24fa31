#!/usr/bin/env bash
# Starts Brindlewax.exe under Wine in a scratch install folder, closes its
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
if ! wine "$closer" BrindlewaxMainWindow 60 </dev/null; then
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
echo "started, closed, banner in Log.txt"
