#!/usr/bin/env bash
# A host killed outright must not leave our web views running: start the Standalone (editor and
# splash open), wait until its web-view helper runs a WebKit web process, SIGKILL it, and expect
# every process it started to be gone within a few seconds, and nothing of theirs left in the temp
# folder. Needs an X display.
set -uo pipefail
standalone=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

descendants() {
    local pid
    for pid in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        echo "$pid"
        descendants "$pid"
    done
}

alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

mkdir "$home/tmp"
HOME=$home TMPDIR=$home/tmp "$standalone" >/dev/null 2>&1 &
host=$!

helpers=0
web_processes=0
for _ in $(seq 1 240); do
    sleep 0.25
    kids=$(descendants "$host")
    names=$(for p in $kids; do cat "/proc/$p/comm" 2>/dev/null; echo; done)
    helpers=$(grep -c '^varello-webview' <<<"$names")
    web_processes=$(grep -c '^WebKitWebProces' <<<"$names")
    [ "$helpers" -ge 1 ] && [ "$web_processes" -ge 1 ] && break
done

if [ "$helpers" -lt 1 ] || [ "$web_processes" -lt 1 ]; then
    echo "the Standalone did not start its web-view helper and a web process within 60 s"
    kill -9 "$host" 2>/dev/null
    echo "0 passed, 1 failed"
    exit 1
fi

kids=$(descendants "$host")
echo "processes started by the Standalone: $(echo $kids | wc -w)"
kill -9 "$host"

left=""
for _ in $(seq 1 40); do
    sleep 0.25
    left=""
    for p in $kids; do alive "$p" && left+=" $p"; done
    [ -z "$left" ] && break
done

if [ -n "$left" ]; then
    echo "still running 10 s after the host was killed:"
    for p in $left; do echo "  $p $(cat /proc/$p/cmdline 2>/dev/null | tr '\0' ' ' | cut -c1-100)"; done
    kill -9 $left 2>/dev/null
    echo "0 passed, 1 failed"
    exit 1
fi

echo "every web-view process ended after the host was killed"

left=$(ls -A "$home/tmp")
if [ -n "$left" ]; then
    echo "left in the temp folder after the host was killed: $left"
    echo "1 passed, 1 failed"
    exit 1
fi

echo "nothing is left in the temp folder"
echo "2 passed, 0 failed"
