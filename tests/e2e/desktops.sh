#!/usr/bin/env bash
# The editor on today's Linux desktops, on an X server of its own (large enough for a window at
# twice its size):
# - a Wayland session: a real compositor (weston, headless) named by WAYLAND_DISPLAY beside the X
#   display, as XWayland runs X programs there; the Standalone and the LV2 in jalv (an X11 host)
#   show the page;
# - a host shipped as a bundle: LD_LIBRARY_PATH naming a GLib that lacks symbols, junk GTK_PATH
#   and GDK_PIXBUF_MODULE_FILE, GDK_BACKEND=wayland; the page shows;
# - scale, as a table: the desktop's scale (XSETTINGS), GTK's alone (GDK_SCALE), the font
#   resolution alone (Xft/DPI): the editor's area, shrunk back to 1024 x 512, matches the page at
#   scale 1, and a click on ASSIST where it is drawn starts a run;
# - the scale a host gives the editor, in JUCE's own hosting of the VST3 and the LV2 (an X11 host
#   in the Wayland session): the same comparison and click (the hosted program's --scales).
# Usage: desktops.sh STANDALONE LV2_BUNDLE_FOLDER HOSTED_PROGRAM
set -uo pipefail
source "$(dirname "$0")/screen.sh"

standalone=$(realpath "$1")
lv2_folder=$(realpath "$2")
hosted=$(realpath "$3")

# The editor's area at scale 1, shrunk back, may differ from the reference by this much: the mean
# of every channel's absolute difference, 0 to 1. Text and curves drawn at twice the size and
# shrunk are not the pixels drawn at 1 (0.006 seen at scale 2); a page zoomed twice over and placed
# too low, as GTK's own scale made it, differs by 0.055.
tolerance=0.03
# Where ASSIST is on the page, in CSS pixels: the middle of its button.
assist_x=497
assist_y=479

work=$(mktemp -d /var/tmp/varello-desktops.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 4400x2600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY
echo "X display $DISPLAY"
# What a window manager publishes: JUCE takes a screen's scale from the desktop only where there
# is a work area.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 4400, 2600"

# A Wayland compositor of its own, as the session's.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --socket=varello-wayland --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
pids+=("$weston_pid")
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/varello-wayland" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/varello-wayland" ]
check "weston runs headless (WAYLAND_DISPLAY=varello-wayland)" $? "$(tail -n 3 "$work/weston.log" | tr '\n' '|')"

xsettings_pid=""
desktop_settings() { # the XSETTINGS lines a desktop would publish; none for no daemon
    [ -n "$xsettings_pid" ] && { kill "$xsettings_pid" 2>/dev/null; wait "$xsettings_pid" 2>/dev/null; }
    xsettings_pid=""
    [ $# -eq 0 ] && return
    printf '%s\n' "$@" >"$work/xsettingsd.conf"
    xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
    xsettings_pid=$!
    pids+=("$xsettings_pid")
    sleep 0.5
}

# Starts a host (its output in $work/LABEL.log) and waits for the page; sets host_pid and window.
host_pid=""
window=0
start_host() { # label, env assignments and command...
    local label=$1
    shift
    mkdir -p "$work/home-$label"
    env HOME="$work/home-$label" "$@" >"$work/$label.log" 2>&1 &
    host_pid=$!
    local seen
    seen=$(wait_for_page "$host_pid")
    local status=$?
    window=${seen#* }
    check "$label: the page shows (pink pixels: ${seen% *})" $status "not within 60 s; its output: $(tail -n 5 "$work/$label.log" | tr '\n' '|')"
    ! grep -q "editor unavailable" "$work/$label.log"
    check "$label: no 'editor unavailable' line" $? "$(grep "editor unavailable" "$work/$label.log")"
    return $status
}

stop_host() {
    kill "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
    host_pid=""
}

# The Wayland session: the compositor named, the X display beside it.
start_host wayland-standalone WAYLAND_DISPLAY=varello-wayland "$standalone"
stop_host

export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=varello-desktops
jackd -n varello-desktops -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
pids+=($!)
sleep 1
start_host wayland-jalv WAYLAND_DISPLAY=varello-wayland GDK_BACKEND=x11 LV2_PATH="$lv2_folder" jalv.gtk3 urn:tambrell:varello
stop_host

# A host's own libraries: a GLib that has none of GLib's symbols, first on the library path.
mkdir -p "$work/host-lib" "$work/host-gtk"
printf 'int varello_not_glib = 1;\n' >"$work/stub.c"
cc -shared -fPIC -Wl,-soname,libglib-2.0.so.0 -o "$work/host-lib/libglib-2.0.so.0" "$work/stub.c"
printf 'not a loaders cache\n' >"$work/host-gtk/loaders.cache"
start_host bundled-host LD_LIBRARY_PATH="$work/host-lib" GTK_PATH="$work/host-gtk" \
    GDK_PIXBUF_MODULE_FILE="$work/host-gtk/loaders.cache" GDK_BACKEND=wayland WAYLAND_DISPLAY=varello-wayland "$standalone"
stop_host

# The editor's area of a window's capture: the Standalone draws its bars above the editor and a
# border around it, so the editor is the bottom WIDTH x HEIGHT of the window inside the border.
capture_editor() { # window, scale, output file
    local w=$1 s=$2 out=$3
    import -window "$w" "$work/window.png" 2>/dev/null || return 1
    local ww wh ew eh border
    ww=$(identify -format '%w' "$work/window.png")
    wh=$(identify -format '%h' "$work/window.png")
    ew=$(awk -v s="$s" 'BEGIN { printf "%d", 1024 * s + 0.5 }')
    eh=$(awk -v s="$s" 'BEGIN { printf "%d", 512 * s + 0.5 }')
    border=$(((ww - ew) / 2))
    # A window too small for the editor at this scale is not this row's desktop.
    [ "$border" -ge 0 ] && [ "$border" -le 8 ] && [ "$wh" -gt "$eh" ] || return 1
    convert "$work/window.png" -crop "${ew}x${eh}+${border}+$((wh - eh - border))" +repage \
        -filter Box -resize '1024x512!' "$out"
}

# How far a capture is from the reference: mean absolute difference, 0 to 1.
difference() {
    compare -metric MAE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'
}

# Clicks where ASSIST is drawn at `scale`, with the real pointer.
click_assist() { # window, scale
    local w=$1 s=$2
    eval "$(xdotool getwindowgeometry --shell "$w")"
    local x y
    x=$(awk -v s="$s" -v X="$X" -v W="$WIDTH" -v ax="$assist_x" 'BEGIN { printf "%d", X + (W - 1024 * s) / 2 + ax * s }')
    y=$(awk -v s="$s" -v Y="$Y" -v H="$HEIGHT" -v W="$WIDTH" -v ay="$assist_y" 'BEGIN { printf "%d", Y + H - (W - 1024 * s) / 2 - 512 * s + ay * s }')
    xdotool mousemove --sync "$x" "$y" click 1
}

scale_row() { # label, JUCE's scale (what the editor's size becomes), XSETTINGS lines ; env...
    local label=$1 s=$2
    shift 2
    local settings=()
    while [ $# -gt 0 ] && [ "$1" != ";" ]; do settings+=("$1"); shift; done
    shift
    desktop_settings "${settings[@]}"
    start_host "$label" WAYLAND_DISPLAY=varello-wayland "$@" "$standalone" || { stop_host; return; }

    # The splash ends and the page settles.
    sleep 3
    capture_editor "$window" "$s" "$work/$label.png"
    check "$label: the window holds the editor at scale $s" $? "$(identify "$work/window.png" 2>&1)"
    cp "$work/$label.png" "$shots/$label.png" 2>/dev/null
    if [ "$label" = "scale-1" ]; then
        cp "$work/$label.png" "$work/reference.png"
    else
        local d
        d=$(difference "$work/$label.png" "$work/reference.png")
        awk -v d="${d:-1}" -v t="$tolerance" 'BEGIN { exit !(d <= t) }'
        check "$label: the editor's area shrunk to 1024 x 512 matches the page at scale 1 (difference $d, at most $tolerance)" $? \
            "see $shots/scale-$label.png"
    fi

    # ASSIST, clicked where it is drawn, starts a run: with no audio device the run ends on its
    # time-out and says so on stderr.
    click_assist "$window" "$s"
    local started=1
    for _ in $(seq 1 80); do
        grep -q "TAMBRELL ASSIST: " "$work/$label.log" && { started=0; break; }
        sleep 0.25
    done
    check "$label: a click on ASSIST where it is drawn starts a run" $started "no ASSIST line on stderr within 20 s"
    stop_host
}

shots=${VARELLO_ARTEFACT_DIR:-$work}
mkdir -p "$shots"

scale_row scale-1 1 ";"
scale_row desktop-200 2 "Gdk/WindowScalingFactor 2" "Xft/DPI 196608" ";"
scale_row gdk-scale-2 1 ";" GDK_SCALE=2
scale_row xft-dpi-192 1 "Xft/DPI 196608" ";"
desktop_settings

# The host's scale, in a host that runs on X in the Wayland session.
WAYLAND_DISPLAY=varello-wayland "$hosted" --scales >"$work/hosted.log" 2>&1
hosted_status=$?
grep -E '^ *(ok|FAIL)' "$work/hosted.log" | sed 's/^ */hosted: /'
check "JUCE's hosting at the host's scale (VST3, LV2)" $hosted_status "$(grep -v '^ *ok' "$work/hosted.log" | tail -n 5 | tr '\n' '|')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
