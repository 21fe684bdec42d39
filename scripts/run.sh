#!/usr/bin/env bash
# Installs what is needed, builds the programs (release) and starts one: tesmar-demo (default), tolvane or jw640.
# Extra arguments go to the program, e.g. --simulate to run against simulated readers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
prog=${1:-tesmar-demo}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCRT_BUILD_TESTS=OFF -DCRT_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
exe=$(find "$build" -type f -name "$prog" -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "$prog is not built yet" >&2
  exit 1
fi
exec "$exe" "$@"
