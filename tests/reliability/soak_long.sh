#!/usr/bin/env bash
# The long soak: random player input on the real window, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, a million events unless told otherwise.
#   tests/reliability/soak_long.sh [EVENTS [SEED]]
# KN_ASAN_BUILD names the build folder (build-asan, the one ./check uses, unless set).
set -euo pipefail
cd "$(dirname "$0")/../.." || exit 1
. tools/setup.sh
kn_ensure_packages "${KN_PACKAGES_PLAY[@]}" "${KN_PACKAGES_CHECK[@]}"

events=${1:-1000000}
seed=${2:-${KN_SOAK_SEED:-1}}
build=${KN_ASAN_BUILD:-build-asan}

kn_configure "$build" -DKN_SANITIZE=ON -DKN_BENCH=OFF
cmake --build "$build" --target test_soak

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
echo "== soak: $events events, seed $seed"
KN_SOAK_EVENTS=$events KN_SOAK_SEED=$seed "$build/tests/reliability/test_soak"
