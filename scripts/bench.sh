#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them against the simulated readers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
build=${BUILD_DIR:-build-bench}
# The programs' libraries are configured too: Tolvane's port object is measured with them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCRT_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target benchmarks
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && "$b"
done
