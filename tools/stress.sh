#!/usr/bin/env bash
# Runs the suites that wait for threads, windows, X servers and sound many times over, side by
# side, to find a test that can fail on a correct tree: builds the tree, then runs each test of
# the chosen labels up to REPEATS times (ctest --repeat until-fail), stopping a test at its
# first failure. Not part of ./check: run it after changing a test's waiting or the threads of
# the game.
#   tools/stress.sh [REPEATS [LABELS]]
# REPEATS is 30 unless given; LABELS a ctest label regex, "audio|ui|vcl|e2e|desktop|reliability"
# unless given. KN_STRESS_TREE names the tree: build unless given, configured as ./check does
# when new; a tree ./check made, such as build-asan, keeps its options and runs in ./check's
# environment for it. KN_STRESS_JOBS is how many tests run at once (all cores unless given).
# The full output goes to TREE/stress.log; the end says which tests failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. tools/setup.sh

repeats=${1:-30}
labels=${2:-'audio|ui|vcl|e2e|desktop|reliability'}
tree=${KN_STRESS_TREE:-build}
jobs=${KN_STRESS_JOBS:-$(nproc)}
log=$tree/stress.log

kn_ensure_packages "${KN_PACKAGES_PLAY[@]}" "${KN_PACKAGES_CHECK[@]}" || exit 1
{ [ -f "$tree/CMakeCache.txt" ] || kn_configure "$tree"; } &&
    cmake --build "$tree" >"$tree/stress-build.log" 2>&1 ||
    { echo "== build failed: $tree/stress-build.log"; exit 1; }

kn_test_env "$tree"
count=$(ctest --test-dir "$tree" -N -L "$labels" 2>/dev/null | sed -n 's/^Total Tests: //p')
echo "== $count tests labelled $labels, up to $repeats runs each, $jobs at a time"
start=$SECONDS
ctest --test-dir "$tree" -L "$labels" -j "$jobs" --repeat "until-fail:$repeats" \
    --output-on-failure --timeout 900 >"$log" 2>&1
status=$?
echo "== $((SECONDS - start)) s; full output in $log"
if [ $status -eq 0 ]; then
    echo "== no failure in $repeats runs of each"
else
    failed=$(kn_failed_tests "$log")
    echo "== failed:"
    printf '%s\n' "$failed"
fi
exit $status
