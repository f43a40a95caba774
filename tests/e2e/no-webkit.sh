#!/usr/bin/env bash
# A desktop without WebKitGTK: in a mount namespace of its own (root only) the web engine's
# runtime library is taken out of the library folder, then the LV2 runs in jalv with a metronome
# played through it. Its window must say what to install, stderr must carry the one line, and
# jalv must stay up with the plug-in processing (its output recorded is not silent).
# Usage: no-webkit.sh LV2_BUNDLE_FOLDER
set -uo pipefail

if [ "${1:-}" != --inside ]; then
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
lv2_folder=$(realpath "$1")

passed=0
failed=0
check() { # what, condition result (0 is true), detail
    if [ "$2" -eq 0 ]; then echo "ok   $1"; passed=$((passed + 1)); else echo "FAIL $1: $3"; failed=$((failed + 1)); fi
}

libs=/usr/lib/x86_64-linux-gnu
work=$(mktemp -d /var/tmp/varello-no-webkit.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    umount "$libs" "$work/overlay" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/overlay" "$work/home"
mount -t tmpfs tmpfs "$work/overlay"
mkdir -p "$work/overlay/upper" "$work/overlay/work"
for name in libwebkit2gtk-4.1.so libwebkit2gtk-4.1.so.0; do
    mknod "$work/overlay/upper/$name" c 0 0
done
mount -t overlay overlay -o "lowerdir=$libs,upperdir=$work/overlay/upper,workdir=$work/overlay/work" "$libs"
[ ! -e "$libs/libwebkit2gtk-4.1.so.0" ]
check "WebKitGTK 4.1 is not installed here" $? "its library is still there"

export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=varello-no-webkit
jackd -n varello-no-webkit -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1

LV2_PATH=$lv2_folder HOME=$work/home jalv.gtk3 -n varello urn:tambrell:varello >"$work/jalv.log" 2>&1 &
host=$!
pids+=("$host")

# The window: two light lines on the dark ground, and nothing of the page's pink.
window=""
for _ in $(seq 1 120); do
    sleep 0.25
    window=$(xdotool search --onlyvisible --pid "$host" 2>/dev/null | head -n 1)
    [ -n "$window" ] && grep -q "editor unavailable" "$work/jalv.log" && break
done
sleep 1
count_near() { # window, colour
    import -window "$1" png:- 2>/dev/null |
        convert - -fuzz 10% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
text=$(count_near "$window" '#E4E4E4')
pink=$(count_near "$window" '#D4537E')
[ "${text:-0}" -ge 200 ] && [ "${pink:-0}" -lt 50 ]
check "the window says it in words (text pixels $text, page pixels $pink)" $? "no message seen"
import -window "$window" "$work/window.png" 2>/dev/null && [ -n "${VARELLO_ARTEFACT_DIR:-}" ] &&
    mkdir -p "$VARELLO_ARTEFACT_DIR" && cp "$work/window.png" "$VARELLO_ARTEFACT_DIR/no-webkit.png"

lines=$(grep -c "^TAMBRELL: editor unavailable (WebKitGTK 4.1 could not be loaded)$" "$work/jalv.log")
[ "$lines" -eq 1 ]
check "stderr has the one line" $? "$lines lines: $(grep TAMBRELL "$work/jalv.log" | tr '\n' '|')"

# The plug-in goes on processing: a metronome through it comes out.
jack_metro -n metro -b 240 >/dev/null 2>&1 &
pids+=($!)
sleep 1
inputs=$(jack_lsp varello: | grep -i -E 'in' | head -n 2)
outputs=$(jack_lsp varello: | grep -i -E 'out' | head -n 2)
for port in $inputs; do jack_connect metro:240_bpm "$port"; done
jack_rec -f "$work/out.wav" -d 3 $outputs >/dev/null 2>&1
peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.01) }'
check "the plug-in processes meanwhile (output peak ${peak:-none} from ports: $(echo $outputs))" $? "silent"

kill -0 "$host" 2>/dev/null
check "jalv is still running" $? "it ended: $(tail -n 3 "$work/jalv.log" | tr '\n' '|')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
