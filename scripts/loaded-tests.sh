#!/usr/bin/env bash
# Runs the whole test suite RUNS times in a row (default 3), as scripts/test.sh runs it (JOBS at a time, default
# one per processor), while BUSY processes (default 16) keep every core busy, on the build that scripts/test.sh
# makes (BUILD_DIR, default build-asan). Each run lists its slowest tests; a test that fails, or takes more than
# half of its own time limit (the 120 s the tests set, which no ctest option lifts), fails the run.
# Exits non-zero when a run fails; the busy processes end with the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-asan}
runs=${1:-3}
busy=${BUSY:-16}
jobs=${JOBS:-$(nproc)}
near=${NEAR_LIMIT:-60}  # seconds: half the tests' 120 s limit
[ -d "$build" ] || { echo "no build in $build: run bash scripts/test.sh first" >&2; exit 2; }
pids=()
log=$(mktemp)
stop_busy() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  rm -f "$log"
}
trap stop_busy EXIT
for _ in $(seq "$busy"); do
  timeout 3600 sh -c 'while :; do :; done' &
  pids+=($!)
done
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for r in $(seq "$runs"); do
  echo "run $r of $runs: the whole suite, $jobs at a time, beside $busy busy processes (load $(cut -d' ' -f1 /proc/loadavg))"
  run_failed=0
  ctest --test-dir "$build" -j "$jobs" --output-on-failure | tee "$log" || run_failed=1
  # "  12/700 Test  #34: Name ......   Passed   1.23 sec": the name and the seconds of every finished test.
  times=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" | sort -rn)
  echo "slowest tests of run $r:"
  head -5 <<<"$times" | sed 's/^/  /'
  slow=$(awk -v near="$near" '$1 > near' <<<"$times")
  if [ -n "$slow" ]; then
    echo "tests near their time limit (over $near s):"
    sed 's/^/  /' <<<"$slow"
    run_failed=1
  fi
  [ "$run_failed" -eq 0 ] || failed=1
done
exit "$failed"
