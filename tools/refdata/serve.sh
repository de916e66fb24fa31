#!/usr/bin/env bash
# Serves a build's download-server folder on loopback, for tests and the demo.
# usage: tools/refdata/serve.sh [build folder, default build/windows] [port, default 8000]
# Start the program with the printed BRINDLEWAX_DOWNLOAD_BASE to use it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/windows}
port=${2:-8000}
folder="$build/refdata/server"
if [ ! -f "$folder/downloads/versions.json" ]; then
    echo "serve.sh: no $folder/downloads/versions.json; build first" >&2
    exit 1
fi
echo "BRINDLEWAX_DOWNLOAD_BASE=http://127.0.0.1:$port/downloads/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder"
