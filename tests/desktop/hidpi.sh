#!/usr/bin/env bash
# The game at a scale of 2 is the game at a scale of 1 with every pixel doubled: the window,
# and the pictures drawn nearest-neighbour, crisp. A click at the doubled place of cell 5 lands
# on cell 5. Each scale runs under an X server of its own.
#
# Usage: hidpi.sh GAME_BINARY
set -uo pipefail

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ $# -eq 1 ] || fail "usage: hidpi.sh GAME_BINARY"
game=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool import convert compare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"

# The colours of the cell pictures.
navy='#000080' magenta='#FF00FF' lime='#00FF00'
cross_pixels=765 nought_pixels=736 # in one 50x50 picture

# Pixels of one colour in a part of an image: count IMAGE COLOUR [WxH+X+Y]
count() {
    local crop=()
    [ $# -ge 3 ] && crop=(-crop "$3" +repage)
    convert "$1" "${crop[@]}" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%[fx:round(mean*w*h)]' info:
}

# start_x: an X server on a free display; sets display
start_x() {
    local x_pid
    read -r display x_pid < <(python3 "$here/../common/xvfb.py" --screen 1280x1024x24)
    [ -n "${x_pid:-}" ] || fail "Xvfb did not start"
    pids+=("$x_pid")
}

# shot FILE: the game's window as it stands now
shot() {
    DISPLAY=$display import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

# run SCALE: starts the game at that scale, waits for its board, captures it, clicks the centre
# of cell 5 and captures the board with the cross and the computer's answer.
run() {
    local scale=$1
    start_x
    DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale XDG_RUNTIME_DIR=$work/runtime \
        SDL_AUDIODRIVER=dummy "$game" >"$work/game$scale.log" 2>&1 &
    pids+=($!)
    local window
    window=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Крестики-Нолики$' |
        head -n1)
    [ -n "$window" ] || fail "no window titled Крестики-Нолики at scale $scale"
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
    local expected="$((208 * scale))x$((228 * scale))+$((292 * scale))+$((128 * scale))"
    [ "${WIDTH}x${HEIGHT}+${X}+${Y}" = "$expected" ] ||
        fail "at scale $scale the window is ${WIDTH}x${HEIGHT}+${X}+${Y}, not $expected"

    # The board is drawn once all nine empty pictures show.
    local file=$work/start$scale.png
    for _ in $(seq 200); do
        shot "$file"
        [ "$(count "$file" "$navy")" -eq $((564 * 9 * scale * scale)) ] && break
        sleep 0.05
    done
    [ "$(count "$file" "$navy")" -eq $((564 * 9 * scale * scale)) ] ||
        fail "at scale $scale the nine empty cells never showed"

    # Cell 5 spans 70..119 of the client area at scale 1; its centre is at 95,95.
    DISPLAY=$display xdotool mousemove --sync $((X + 95 * scale)) $((Y + 95 * scale)) click 1
    file=$work/moved$scale.png
    for _ in $(seq 200); do
        shot "$file"
        [ "$(count "$file" "$lime")" -gt 0 ] && break
        sleep 0.05
    done
    local side=$((50 * scale)) at=$((70 * scale))
    local crosses_in_5 crosses noughts
    crosses_in_5=$(count "$file" "$magenta" "${side}x${side}+${at}+${at}")
    crosses=$(count "$file" "$magenta")
    noughts=$(count "$file" "$lime")
    [ "$crosses_in_5" -eq $((cross_pixels * scale * scale)) ] && [ "$crosses" -eq "$crosses_in_5" ] ||
        fail "at scale $scale the click at cell 5 drew $crosses_in_5 cross pixels there and $crosses in all"
    [ "$noughts" -eq $((nought_pixels * scale * scale)) ] ||
        fail "at scale $scale the computer's nought has $noughts pixels"
    echo "scale $scale: window ${WIDTH}x${HEIGHT}+${X}+${Y}, the click landed on cell 5"
}

# differing IMAGE1 IMAGE2: how many pixels differ
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

run 1
run 2
for stage in start moved; do
    convert "$work/${stage}1.png" -sample 200% "$work/${stage}1x2.png"
    diff=$(differing "$work/${stage}1x2.png" "$work/${stage}2.png")
    [ "$diff" = 0 ] ||
        fail "at scale 2 the $stage board differs from the doubled scale-1 board in $diff pixels"
done
echo "at scale 2 the board is the scale-1 board with each pixel doubled, before and after the move"
