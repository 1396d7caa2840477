#!/usr/bin/env bash
# Fuzzes the media player: builds fuzz_media with clang's libFuzzer (installing clang when it
# is missing) and runs it for SECONDS (600 unless given), starting from the committed corpus.
# New inputs it finds go to build-fuzz/corpus; a crashing one is written to build-fuzz/.
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.." || exit 1
. tools/setup.sh
kn_ensure_packages "${KN_PACKAGES_PLAY[@]}" clang libclang-rt-14-dev

seconds=${1:-600}
cmake -S . -B build-fuzz -G Ninja -DKN_FUZZ=ON -DKN_TESTS=OFF -DKN_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_media
mkdir -p build-fuzz/corpus
cd build-fuzz
# Above 4 GiB: see fuzz/CMakeLists.txt.
SDL_AUDIODRIVER=dummy fuzz/media_fuzzer -max_total_time="$seconds" -malloc_limit_mb=4200 \
    -print_final_stats=1 corpus ../fuzz/corpus
