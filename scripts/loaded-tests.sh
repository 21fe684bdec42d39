#!/usr/bin/env bash
# Runs the firmware, connection, receive and stop tests RUNS times in a row (default 3) while BUSY processes
# (default 16) keep every core busy, on the build that scripts/test.sh makes (BUILD_DIR, default build-asan).
# Exits non-zero when a run fails; the busy processes end with the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-asan}
runs=${1:-3}
busy=${BUSY:-16}
[ -d "$build" ] || { echo "no build in $build: run bash scripts/test.sh first" >&2; exit 2; }
pids=()
stop_busy() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
for _ in $(seq "$busy"); do
  timeout 3600 sh -c 'while :; do :; done' &
  pids+=($!)
done
export QT_QPA_PLATFORM=offscreen
failed=0
for r in $(seq "$runs"); do
  echo "run $r of $runs, beside $busy busy processes"
  if ! ctest --test-dir "$build" -R 'FirmwarePage|Connection|HidReceive|ReceiveThread|Unplug|Stop' -j 16 \
      --timeout 300 --output-on-failure; then
    failed=1
  fi
done
exit "$failed"
