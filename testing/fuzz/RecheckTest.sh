#!/usr/bin/env bash
# The fuzzing script's second look at what a run kept: an input kept as a time-out that finishes
# alone is reported as slow under load and does not fail; one that times out alone too fails, and
# so does a crash, even one that runs cleanly alone.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
program="$root/testing/fuzz/FakeTarget.sh"
findings="$scratch/run/findings"
failed=0
check() {
  local what="$1" expected_status="$2" expected_line="$3"
  output="$(FUZZ_TIMEOUT=2 "$root/scripts/fuzz" --recheck "$program" "$findings" 2>&1)"
  status=$?
  if [ "$status" -ne "$expected_status" ] || ! grep -q "$expected_line" <<<"$output"; then
    echo "FAILED: $what (status $status, expected $expected_status)"
    echo "$output"
    failed=1
  fi
}

mkdir -p "$findings"
echo "sleep 0.1" >"$findings/timeout-slow-under-load"
echo "sleep 0.1" >"$findings/slow-unit-slow-under-load"
check "slow only under load" 0 "slow under load: .*timeout-slow-under-load"

echo "sleep 5" >"$findings/timeout-slow-alone"
check "a time-out alone" 1 "timeout alone too: .*timeout-slow-alone"
rm "$findings/timeout-slow-alone"

echo "sleep 0" >"$findings/crash-only-under-load"
check "a crash that runs alone" 1 "crash: .*crash-only-under-load"
rm "$findings/crash-only-under-load"

echo "crash" >"$findings/crash-always"
check "a crash" 1 "crash: .*crash-always"
exit "$failed"
