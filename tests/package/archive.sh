#!/usr/bin/env bash
# The archive as a user of another distribution has it: unpacked, install.sh into a home of its
# own, the bundles found where hosts look, the Standalone started as a menu or a terminal starts
# it (by name from PATH, through the link install.sh made, from other working folders), then
# uninstall.sh leaves the home as it was. Also the one version: what the project says is what
# the VST3, the LV2, varello-render, the package and the archive say. Needs an X display.
# Usage: archive.sh DIST_FOLDER VERSION BUILT_STANDALONE
set -uo pipefail

dist=$(realpath "$1")
version=$2
built=$(realpath "$3")
source "$(dirname "$0")/../e2e/screen.sh"

work=$(mktemp -d /var/tmp/varello-archive.XXXXXX)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

tarball=$dist/VARELLO-$version-linux-x86_64.tar.gz
deb=$dist/varello_${version}_amd64.deb
tar -C "$work" -xzf "$tarball"
check "the archive unpacks into one folder" $? "$tarball"
unpacked=$work/VARELLO-$version-linux-x86_64

# --- One version --------------------------------------------------------------------------------
ttl=$unpacked/VARELLO.lv2/dsp.ttl
minor_micro=$(awk '/lv2:minorVersion/ { m = $2 } /lv2:microVersion/ { u = $2 } END { print m "." u }' "$ttl")
declare -A said=(
    ["VST3 (moduleinfo.json, as hosts read it)"]=$(sed -n 's/^ *"Version": "\(.*\)",$/\1/p' "$unpacked/VARELLO.vst3/Contents/Resources/moduleinfo.json" | sort -u | tr '\n' ' ' | sed 's/ $//')
    ["LV2 (doap:revision)"]=$(sed -n 's/.*doap:revision "\(.*\)".*/\1/p' "$ttl")
    ["varello-render --version"]=$("$unpacked/bin/varello-render" --version | sed 's/^varello-render //')
    ["the package's Version"]=$(dpkg-deb -f "$deb" Version)
    ["the archive's VERSION file"]=$(cat "$unpacked/VERSION")
)
for where in "${!said[@]}"; do
    [ "${said[$where]}" = "$version" ]
    check "$where says $version" $? "it says '${said[$where]}'"
done
# LV2 has no major version: hosts compare the minor and micro numbers, the project's last two.
[ "$minor_micro" = "$(echo "$version" | cut -d. -f2-3)" ]
check "LV2's lv2:minorVersion and lv2:microVersion are $(echo "$version" | cut -d. -f2-3)" $? "they are $minor_micro"

# --- install.sh ---------------------------------------------------------------------------------
home=$work/home
mkdir -p "$home/.lv2/SomeoneElse.lv2" "$home/.local/bin"
echo keep >"$home/.lv2/SomeoneElse.lv2/manifest.ttl"
# What running the program writes (GTK's settings cache) is the user's, not the installer's.
listing() { (cd "$home" && find . -path ./.cache -prune -o -print | sort); }
before=$(listing)

HOME=$home PATH=/usr/bin:/bin "$unpacked/install.sh" >"$work/install.log" 2>&1
check "install.sh into a home of its own" $? "$(tail -3 "$work/install.log")"
sed 's/^/     | /' "$work/install.log"

HOME=$home lv2ls 2>/dev/null | grep -qx 'urn:tambrell:varello'
check "lv2ls with that home lists urn:tambrell:varello" $? "$(HOME=$home lv2ls 2>&1 | head -3)"
[ -f "$home/.vst3/VARELLO.vst3/Contents/x86_64-linux/VARELLO.so" ] && [ -x "$home/.vst3/VARELLO.vst3/Contents/x86_64-linux/varello-webview" ]
check "the VST3 is in ~/.vst3 with its helper" $? "$(ls -R "$home/.vst3" 2>&1 | head -5)"
grep -qx "Exec=$home/.local/bin/varello" "$home/.local/share/applications/varello.desktop" &&
    [ -f "$home/.local/share/icons/hicolor/scalable/apps/varello.svg" ] && [ -f "$home/.local/share/icons/hicolor/48x48/apps/varello.png" ]
check "the menu entry names the program, and its icon is there" $? "$(grep Exec "$home/.local/share/applications/varello.desktop" 2>&1)"

# --- The Standalone however it is started -------------------------------------------------------
shows_page() { # what, folder to start in, PATH, command
    local what=$1 folder=$2 path=$3
    shift 3
    (cd "$folder" && HOME=$home PATH=$path exec "$@") >"$work/standalone.log" 2>&1 &
    app_pid=$!
    local pink window
    read -r pink window < <(wait_for_page "$app_pid")
    [ "$window" != 0 ] && ! grep -q "editor unavailable" "$work/standalone.log"
    check "the Standalone $what shows the page ($pink pink pixels)" $? "$(grep -m1 'TAMBRELL' "$work/standalone.log")"
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
}
shows_page "started by name with the build's folder on PATH, from /tmp" /tmp "$(dirname "$built"):/usr/bin:/bin" "$(basename "$built")"
shows_page "started by name through install.sh's link in ~/.local/bin, from /" / "$home/.local/bin:/usr/bin:/bin" varello
shows_page "started through that link by a relative path, from ~/.local" "$home/.local" /usr/bin:/bin ./bin/varello

# --- uninstall.sh -------------------------------------------------------------------------------
HOME=$home "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1
check "uninstall.sh" $? "$(tail -3 "$work/uninstall.log")"
after=$(listing)
[ "$before" = "$after" ]
check "the home is as it was before install.sh (someone else's LV2 included)" $? "$(diff <(echo "$before") <(echo "$after") | head -8 | tr '\n' ' ')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
