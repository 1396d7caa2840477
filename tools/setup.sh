# Shared by ./check, ./play and the other scripts: installs the Debian packages that are
# missing, and configures and builds a tree. Sourced, not run.

# What building and playing the game need; the Ogg, Vorbis, Opus and FLAC headers are for the
# checks of those files, which call the libraries that SDL_mixer plays them with.
KN_PACKAGES_PLAY=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libxcb1-dev libsdl2-mixer-dev libfluidsynth3 timgm6mb-soundfont
    fonts-dejavu-core fonts-liberation2 lame
    libogg-dev libvorbis-dev libopusfile-dev libflac-dev
)
# What the tests and benchmarks add: the test libraries, sox for ADPCM sound files, ffmpeg,
# mido and fluidsynth for the table of ordinary sound files and their reference decodes (mpg123
# too, for a player's own MP3s), clang for the media fuzzers, an X server and window manager to
# play the real binary on, the desktop and packaging checkers, a screen reader's bus and the
# screen reader itself, Wayland.
KN_PACKAGES_CHECK=(
    clang-format python3 sox ffmpeg python3-mido fluidsynth libgtest-dev libbenchmark-dev
    libx11-dev libxtst-dev clang
    libclang-rt-14-dev xvfb xauth xdotool x11-utils x11-apps imagemagick openbox
    desktop-file-utils appstream dpkg-dev lintian libfltk1.3-dev
    python3-pyatspi at-spi2-core dbus orca qt6-wayland weston mpg123
)

kn_ensure_packages() { # package names
    local missing=() pkg status
    for pkg in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
        [ "$status" = installed ] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q || return 1
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}

# Configures DIR with Ninja as every script does; further arguments go to cmake. The options
# are always given, so a tree configured by one script builds the same when another reuses it.
kn_configure() { # dir, then cmake arguments such as -DKN_SANITIZE=ON
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKN_SANITIZE=OFF -DKN_TESTS=ON -DKN_BENCH=ON "$@" >/dev/null
}

# The environment ./check runs a tree's tests in: Qt's offscreen platform, and for a tree built
# with the sanitizers (KN_SANITIZE=ON in its cache) their options and the leak suppressions.
kn_test_env() { # dir
    export QT_QPA_PLATFORM=offscreen
    if grep -q '^KN_SANITIZE:BOOL=ON$' "$1/CMakeCache.txt" 2>/dev/null; then
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    fi
}

# The names of the tests a ctest run's output (in the file LOG) lists as failed, one a line.
kn_failed_tests() { # log
    sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\) ([^()]*)$/\1/p' "$1"
}
