#!/usr/bin/env bash
# The editor on a desktop as musicians have it: WebKitGTK's and GTK's runtime libraries but none
# of the names that only their -dev packages install, and /tmp mounted noexec. In a mount
# namespace of its own (root only), this run hides those names and mounts a fresh noexec /tmp,
# then opens the Standalone and the LV2 in jalv and expects each to show the page (its pink
# ASSIST button and brand word on screen), no "editor unavailable" line, and no part of the web
# engine in the host's process. Needs an X display.
# Usage: users-machine.sh STANDALONE LV2_BUNDLE_FOLDER
set -uo pipefail

if [ "${1:-}" != --inside ]; then
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
standalone=$(realpath "$1")
lv2_folder=$(realpath "$2")

source "$(dirname "$0")/screen.sh"

work=$(mktemp -d /var/tmp/varello-users-machine.XXXXXX)
jack_pid=""
cleanup() {
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
    umount /usr/lib/x86_64-linux-gnu "$work/overlay" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The display's cookie usually lives in /tmp, which is about to be replaced.
if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
    cp "$XAUTHORITY" "$work/Xauthority"
    export XAUTHORITY=$work/Xauthority
fi

# The names are symbolic links, which a bind mount would follow to the library itself: an overlay
# on the library folder whites them out instead.
libs=/usr/lib/x86_64-linux-gnu
mkdir -p "$work/overlay"
mount -t tmpfs tmpfs "$work/overlay"
mkdir -p "$work/overlay/upper" "$work/overlay/work"
hidden=()
for name in libwebkit2gtk-4.1.so libjavascriptcoregtk-4.1.so libsoup-3.0.so libgtk-3.so libgdk-3.so; do
    if [ -e "$libs/$name" ] || [ -L "$libs/$name" ]; then
        mknod "$work/overlay/upper/$name" c 0 0 && hidden+=("$name")
    fi
done
mount -t overlay overlay -o "lowerdir=$libs,upperdir=$work/overlay/upper,workdir=$work/overlay/work" "$libs"
echo "hidden here: ${hidden[*]:-none (no -dev names installed)}"
for name in libwebkit2gtk-4.1.so libgtk-3.so; do
    [ ! -e "$libs/$name" ]
    check "$name is not there" $? "it still is"
done
for name in libwebkit2gtk-4.1.so.0 libgtk-3.so.0; do
    [ -s "$libs/$name" ]
    check "the runtime library $name is" $? "missing"
done

# As a user installs them: the Standalone's folder and the LV2 bundle copied elsewhere (and out of
# /tmp, which the build may sit in).
cp -r "$(dirname "$standalone")" "$work/standalone"
standalone=$work/standalone/$(basename "$standalone")
mkdir -p "$work/lv2"
cp -r "$lv2_folder"/*.lv2 "$work/lv2/"
lv2_folder=$work/lv2

mount -t tmpfs -o noexec,nosuid,nodev tmpfs /tmp
printf '#!/bin/sh\nexit 0\n' >/tmp/probe && chmod +x /tmp/probe
! /tmp/probe 2>/dev/null
check "/tmp is mounted noexec" $? "a program ran from it"

engine_mapped() { # pid, pattern
    grep -E "$2" "/proc/$1/maps" 2>/dev/null | awk '{print $6}' | sort -u | tr '\n' ' '
}

run_host() { # label, engine pattern, command...
    local label=$1 pattern=$2
    shift 2
    local log=$work/$label.log
    HOME=$work/home-$label "$@" >"$log" 2>&1 &
    local pid=$!
    local pink
    pink=$(wait_for_page "$pid")
    check "$label shows the page (pink pixels: ${pink% *})" $? "not seen within 60 s; its output: $(tail -n 5 "$log" | tr '\n' '|')"
    local mapped
    mapped=$(engine_mapped "$pid" "$pattern")
    [ -z "$mapped" ]
    check "$label has no part of the web engine in its process" $? "$mapped"
    ! grep -q "editor unavailable" "$log"
    check "$label wrote no 'editor unavailable' line" $? "$(grep "editor unavailable" "$log")"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

mkdir -p "$work/home-Standalone" "$work/home-jalv"
run_host Standalone 'libwebkit2gtk|libjavascriptcoregtk|libsoup-3|libgtk-3' "$standalone"

# jalv is a GTK program itself; only the web engine must stay out of it.
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=varello-users-machine
jackd -n varello-users-machine -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
jack_pid=$!
sleep 1
export LV2_PATH=$lv2_folder
run_host jalv 'libwebkit2gtk|libjavascriptcoregtk|libsoup-3' jalv.gtk3 urn:tambrell:varello

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
