# Shared by ./check and ./play: installs the Debian packages the game needs, when missing.
# Sourced, not run.

KN_PACKAGES=(
    cmake ninja-build g++ pkg-config clang-format python3
    qt6-base-dev libsdl2-mixer-dev libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core fonts-liberation2 xvfb xauth xdotool x11-utils x11-apps imagemagick openbox
    lame libx11-dev desktop-file-utils appstream libfluidsynth3 timgm6mb-soundfont
    dpkg-dev lintian python3-pyatspi at-spi2-core dbus qt6-wayland weston
)

kn_ensure_packages() {
    local missing=() pkg status
    for pkg in "${KN_PACKAGES[@]}"; do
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

kn_configure_and_build() { # dir, then cmake --build arguments (such as --target NAME)
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
    cmake --build "$dir" "$@" || return 1
}
