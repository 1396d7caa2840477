#!/usr/bin/env bash
# The Debian package, round trip: builds it with CPack, checks it with lintian (no errors),
# unpacks it into a scratch folder, starts the packaged game as a desktop would (by the desktop
# entry's command, on the PATH, in the entry's working folder, where the packaged sounds are)
# under an X server of its own, turns the sound on through the menu, makes a move and hears the
# cross's sound in what SDL's disk driver mixed, with no error box; then ends it through its menu;
# and all that again started from the home folder, where it finds its installed sounds.
# Nothing on the machine changes. With KN_PACKAGE_INSTALL=1 it installs the package with
# apt-get instead (root or passwordless sudo) and removes it again unless it was there before.
#
# Usage: package_roundtrip.sh BUILD_DIR PROJECT_VERSION SANITIZE
# Skips (77) in a sanitizer build and when a tool it needs is missing.
set -uo pipefail

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ $# -eq 3 ] || fail "usage: package_roundtrip.sh BUILD_DIR PROJECT_VERSION SANITIZE"
build=$1 version=$2 sanitize=$3
case "${sanitize^^}" in
ON | 1 | TRUE | YES) skip "a sanitizer build is not packaged" ;;
esac
for tool in cpack lintian dpkg-deb dpkg-shlibdeps Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
sudo=()

umask 022
work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own user
installed_by_us=0 game_pid='' x_pid=''
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null
    if [ "$installed_by_us" = 1 ]; then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q \
            -o DPkg::Lock::Timeout=120 krestiki-noliki >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- build and check the package ----------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = krestiki-noliki ] || fail "the package is named $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "the package's version is $(field Version), not $version-1"
[ "$(field Section)" = games ] || fail "the package's section is $(field Section)"
# dpkg-shlibdeps read the libraries off the binary.
for library in libqt6widgets6 libsdl2-mixer-2.0-0 libc6; do
    field Depends | grep -q "\b$library\b" || fail "the package does not depend on $library: $(field Depends)"
done
# The MIDI music needs a General MIDI soundfont, the small one first.
field Depends | grep -q 'timgm6mb-soundfont | sf3-soundfont-gm' ||
    fail "the package does not depend on a General MIDI soundfont: $(field Depends)"

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"

# The desktop entry starts the game by a bare command, found on the PATH, in the folder of the
# game's sounds, which it opens by bare name.
dpkg-deb -x "$deb" "$work/contents"
entry=$work/contents/usr/share/applications/io.github.krestiki_noliki.desktop
exec_line=$(grep '^Exec=' "$entry")
command=${exec_line#Exec=}
command=${command%% *}
path_line=$(grep '^Path=' "$entry") || fail "the desktop entry sets no working folder (Path=)"
sounds=${path_line#Path=}
listing=$(dpkg-deb -c "$deb")
for name in 01.mp3 02.mp3 03.mp3 04.wav 05.wav 06.wav 1.wav 2.wav 3.wav 4.mp3 5.mp3 6.mp3 \
    7.mid 8.mid 9.mid; do
    grep -q " \.$sounds/$name\$" <<<"$listing" || fail "the package has no $sounds/$name"
done

# ---- start the packaged game --------------------------------------------------------------------
# By default the package is only unpacked into the scratch folder and the game started from
# there, so the test never changes what is installed on the machine. KN_PACKAGE_INSTALL=1
# installs it with apt-get instead (root or passwordless sudo), and removes it again afterwards
# unless it was installed before.
#
# A login's PATH on Debian, as /etc/profile and the display managers set it.
path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
if [ "${KN_PACKAGE_INSTALL:-0}" = 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        sudo -n true 2>/dev/null || skip "installing a package needs root or passwordless sudo"
        sudo=(sudo -n)
    fi
    status=$(dpkg-query -W -f='${db:Status-Status}' krestiki-noliki 2>/dev/null)
    [ "$status" = installed ] || installed_by_us=1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; fail "apt-get install failed"; }
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' krestiki-noliki 2>/dev/null)
    [ "$installed" = "installed $version-1" ] || fail "after apt-get install the package is '$installed'"
    root=''
else
    root=$work/contents
    # The same PATH with the unpacked package's folders in front.
    path=$root/usr/local/bin:$root/usr/bin:$root/usr/games:$path
fi

binary=$(PATH=$path command -v "$command") || fail "the desktop entry's $command is not on the PATH"
case "$binary" in
"$root"/usr/games/* | "$root"/usr/bin/*) ;;
*) fail "the desktop entry starts $binary, which the package did not install" ;;
esac
if [ -z "$root" ]; then
    dpkg -S "$binary" >/dev/null 2>&1 || fail "$binary does not belong to the package"
else
    grep -q " \.${binary#"$root"}\$" <<<"$listing" || fail "$binary is not in the package"
fi
folder=$root$sounds
[ -d "$folder" ] || fail "the desktop entry's working folder $folder is not there"

read -r display x_pid < <(python3 "$(cd "$(dirname "$0")" && pwd)/../common/xvfb.py")
[ -n "${x_pid:-}" ] || fail "Xvfb did not start"

# Starts the game in a folder, turns the sound on, makes a move and hears the package's cross.
play_a_move() { # label, folder to start in
    local label=$1 start_in=$2
    # As a desktop or a terminal starts it: in a given folder, with a fresh environment holding the
    # session's locale, display and runtime directory. (In the C locale Qt writes the legacy WM_NAME
    # as UTF-8 bytes marked Latin-1, which xdotool then cannot match; desktop sessions run in a UTF-8
    # locale.) The sound goes to SDL's disk driver, which writes what it mixed into a file.
    mixed=$work/mixed-${label// /-}.raw
    (cd "$start_in" && exec env -i LANG=C.UTF-8 HOME="$work/home" PATH="$path" DISPLAY="$display" \
        XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$mixed" \
        "$command") >"$work/game.log" 2>&1 &
    game_pid=$!
    window=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Крестики-Нолики$' |
        head -n1)
    [ -n "$window" ] || { cat "$work/game.log"; fail "no window titled Крестики-Нолики showed"; }
    echo "the packaged $binary shows its window ($label)"

    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
    visible() { DISPLAY=$display xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | wc -l; }
    open_menu() { # a right click low in the window, clear of the cells
        DISPLAY=$display xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 3
        for _ in $(seq 200); do
            [ "$(visible)" -gt 1 ] && return
            sleep 0.05
        done
        fail "the menu did not show on a right click"
    }

    # "Настройки" → "Звук" → "Есть" by the keyboard: the second item, into its submenu, past
    # "Интеллект" and "Графический режим" to "Звук", into it, and its first item.
    open_menu
    DISPLAY=$display xdotool key --delay 150 Down Down Right Down Down Right Return
    for _ in $(seq 200); do
        [ "$(visible)" -eq 1 ] && break
        sleep 0.05
    done
    [ "$(visible)" -eq 1 ] || fail "the menu did not close after \"Есть\""
    # A cross in the top left cell (a 50 by 50 picture at 10,10).
    DISPLAY=$display xdotool mousemove --sync $((X + 35)) $((Y + 35)) click 1
    # The audio device opens with the first sound and writes 176,400 bytes a second from then on.
    for _ in $(seq 200); do
        [ "$(stat -c %s "$mixed" 2>/dev/null || echo 0)" -ge 176400 ] && break
        sleep 0.05
    done
    [ "$(visible)" -eq 1 ] || { cat "$work/game.log"; fail "an error box showed after the move"; }
    # What was mixed holds the cross's sound itself (the package's 05.wav), and nothing
    # after it: the computer's reply makes no sound.
    python3 - "$mixed" "$folder/05.wav" <<'EOF' || fail "the cross's sound was not mixed ($label)"
import array, math, sys

def mono(data, channels):
    samples = array.array("h")
    samples.frombytes(data[: len(data) // (2 * channels) * 2 * channels])
    return [sum(samples[i:i + channels]) / channels for i in range(0, len(samples), channels)]

def onset(x):
    return next((i for i, v in enumerate(x) if abs(v) > 33), None)  # above -60 dBFS

mixed = mono(open(sys.argv[1], "rb").read(), 2)
wav = open(sys.argv[2], "rb").read()
cross = mono(wav[44:], wav[22])
start = onset(mixed)
if start is None:
    sys.exit("only silence was mixed")
start -= onset(cross)
best = 0.0
for shift in range(-8, 9):
    heard = mixed[start + shift:start + shift + len(cross)]
    if start + shift < 0 or len(heard) < len(cross):
        continue
    norm = math.sqrt(sum(h * h for h in heard) * sum(c * c for c in cross))
    best = max(best, sum(h * c for h, c in zip(heard, cross)) / norm)
after = [v for v in mixed[start + len(cross) + 441:] if abs(v) > 33]
print(f"the cross's sound was mixed: correlation {best:.4f} with 05.wav, "
      f"{len(after)} loud samples after it")
sys.exit(0 if best > 0.99 and not after else 1)
EOF

    # "Выход", the menu's last item: a right click opens the menu, Up wraps round to the last item.
    open_menu
    DISPLAY=$display xdotool key Up Return
    for _ in $(seq 200); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$game_pid" 2>/dev/null && fail "the game did not end through its menu"
    wait "$game_pid"
    code=$?
    game_pid=''
    [ "$code" -eq 0 ] || { cat "$work/game.log"; fail "the game ended with $code"; }
    echo "the game ended through its menu ($label)"
}

mkdir -m 700 "$work/runtime" "$work/home"
# As the desktop entry starts it: in the folder of the game's sounds.
play_a_move "desktop entry" "$folder"
# As a player starts it from a terminal at home: the game finds its own sounds where it is
# installed.
play_a_move "home folder" "$work/home"

[ -z "$root" ] || exit 0
[ "$installed_by_us" = 1 ] || exit 0
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q \
    -o DPkg::Lock::Timeout=120 krestiki-noliki >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get remove failed"; }
[ "$installed_by_us" = 1 ] && installed_by_us=2
status=$(dpkg-query -W -f='${db:Status-Status}' krestiki-noliki 2>/dev/null)
[ "$status" != installed ] || fail "the package is still installed after apt-get remove"
[ ! -e "$binary" ] || fail "$binary is still there after apt-get remove"
echo "the package is removed"
