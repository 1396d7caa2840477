#!/usr/bin/env bash
# Fuzzes the media player: builds the libFuzzer targets with clang in build-fuzz (installing
# clang when it is missing) and runs each for SECONDS (600 unless given): the byte-level one
# and the checks alone from the committed corpus, the structure-aware one from its own. New
# inputs go to build-fuzz/corpus-*; a crashing input is written to build-fuzz/ (for the
# structure-aware target, run it again on that input with KN_FUZZ_MEDIA_OUT=FILE to get the
# media file). "both" is the byte-level and the structure-aware target, "all" adds the checks.
#   fuzz/run.sh [SECONDS [bytes|structured|checks|both|all [LIBFUZZER-OPTION...]]]
set -euo pipefail
cd "$(dirname "$0")/.." || exit 1
. tools/setup.sh
kn_ensure_packages "${KN_PACKAGES_PLAY[@]}" clang libclang-rt-14-dev

seconds=${1:-600}
which=${2:-all}
shift $(($# < 2 ? $# : 2))
kn_configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKN_FUZZ=ON -DKN_TESTS=OFF -DKN_BENCH=OFF
cmake --build build-fuzz --target media_fuzzer media_structured_fuzzer media_check_fuzzer
# Leaks inside a third-party library, named by that library alone, as in the sanitized tests.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd build-fuzz
mkdir -p corpus-bytes corpus-structured corpus-checks
# An allocation over 256 MiB, over 1 GiB in use, or an input that takes over 10 s is a finding.
options=(-max_total_time="$seconds" -malloc_limit_mb=256 -rss_limit_mb=1024 -timeout=10
    -len_control=0 -print_final_stats=1 "$@")
runs() { # target: whether this run includes it
    case $which in
    all) return 0 ;;
    both) [ "$1" != checks ] ;;
    *) [ "$1" = "$which" ] ;;
    esac
}
if runs bytes; then
    echo "== byte-level media fuzzer, $seconds s"
    fuzz/media_fuzzer "${options[@]}" -max_len=65536 corpus-bytes ../fuzz/corpus
fi
if runs structured; then
    echo "== structure-aware media fuzzer, $seconds s"
    fuzz/media_structured_fuzzer "${options[@]}" -max_len=4096 corpus-structured
fi
if runs checks; then
    echo "== media checks alone, $seconds s"
    fuzz/media_check_fuzzer "${options[@]}" -max_len=65536 corpus-checks ../fuzz/corpus
fi
