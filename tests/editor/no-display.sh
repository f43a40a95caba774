#!/usr/bin/env bash
# An editor made where there is no display starts no web view: JUCE's LV2 helper makes one while
# it writes the plug-in's description at build time, and a web view there loaded the web engine
# into the helper, whose engine threads then crashed it now and then as it exited. The helper is
# run on a copy of the plug-in (it writes the description beside the library it is given), with
# the loader reporting every library it opens.
set -uo pipefail
helper=$1
library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$library" "$work/"

env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files "$helper" "$work/$(basename "$library")" >"$work/out" 2>"$work/loader"
status=$?

failed=0
if [ "$status" -ne 0 ]; then
    echo "the helper ended with status $status"
    failed=1
fi
if [ ! -s "$work/ui.ttl" ]; then
    echo "the helper wrote no ui.ttl: it made no editor"
    failed=1
fi
if grep -q 'libwebkit2gtk' "$work/loader"; then
    echo "the web engine was loaded:"
    grep 'libwebkit2gtk' "$work/loader" | head -n 3
    failed=1
fi
if grep -q 'juce_linux_subprocess' "$work/loader" "$work/out"; then
    echo "a web-view helper process was started"
    failed=1
fi

if [ "$failed" -eq 0 ]; then
    echo "1 passed, 0 failed"
else
    echo "0 passed, 1 failed"
fi
exit "$failed"
