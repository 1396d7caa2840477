#!/usr/bin/env bash
# The long soak: random player input on the real window.
#   tests/reliability/soak_long.sh [EVENTS [SEED]]
#     a million events unless told otherwise, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer; KN_ASAN_BUILD names the build folder (build-asan, the one
#     ./check uses, unless set).
#   tests/reliability/soak_long.sh --for SECONDS [SEED]
#     by the clock, with the game's own sounds and music playing, in the plain build
#     (KN_BUILD, build unless set), where the anonymous memory it reports at the start and the
#     end is the game's own.
set -euo pipefail
cd "$(dirname "$0")/../.." || exit 1
. tools/setup.sh
kn_ensure_packages "${KN_PACKAGES_PLAY[@]}" "${KN_PACKAGES_CHECK[@]}"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
if [ "${1:-}" = --for ]; then
    seconds=${2:?how many seconds}
    seed=${3:-${KN_SOAK_SEED:-1}}
    build=${KN_BUILD:-build}
    kn_configure "$build"
    cmake --build "$build" --target test_soak kn_sounds
    echo "== soak: ${seconds} s by the clock with sounds and music, seed $seed"
    KN_SOAK_SECONDS=$seconds KN_SOAK_SEED=$seed KN_SOAK_SOUNDS="$(cd "$build" && pwd)/sounds" \
        "$build/tests/reliability/test_soak"
    exit
fi

events=${1:-1000000}
seed=${2:-${KN_SOAK_SEED:-1}}
build=${KN_ASAN_BUILD:-build-asan}

kn_configure "$build" -DKN_SANITIZE=ON -DKN_BENCH=OFF
cmake --build "$build" --target test_soak

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
echo "== soak: $events events, seed $seed"
KN_SOAK_EVENTS=$events KN_SOAK_SEED=$seed "$build/tests/reliability/test_soak"
