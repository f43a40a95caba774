#!/bin/sh
# Installs VARELLO from this folder.
#   ./install.sh            for you alone: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share/...
#   sudo ./install.sh --system   for everyone: below /usr/local
# What was installed is listed in a file that uninstall.sh reads to remove exactly that: a line
# "put PATH" for each file, link and bundle, a line "made PATH" for each folder made for them.
set -eu

from=$(cd "$(dirname "$0")" && pwd)

case "${1:-}" in
    "")
        [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
        vst3=$HOME/.vst3
        lv2=$HOME/.lv2
        bin=$HOME/.local/bin
        lib=$HOME/.local/lib
        share=$HOME/.local/share
        ;;
    --system)
        [ "$(id -u)" -eq 0 ] || { echo "install.sh: --system installs below /usr/local: run it as root (sudo ./install.sh --system)" >&2; exit 1; }
        vst3=/usr/local/lib/vst3
        lv2=/usr/local/lib/lv2
        bin=/usr/local/bin
        lib=/usr/local/lib
        share=/usr/local/share
        ;;
    -h | --help)
        sed -n '2,4s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "install.sh: unknown option '$1' (use --system, or nothing)" >&2
        exit 1
        ;;
esac

manifest=$share/varello/installed-files
if [ -f "$manifest" ]; then
    echo "Removing the VARELLO installed before"
    sh "$from/uninstall.sh" ${1:+"$1"} >/dev/null
fi

# Folders are made as needed and listed, deepest last, so that uninstalling removes those it made.
made=""
folder() {
    missing=""
    d=$1
    while [ ! -d "$d" ]; do
        missing="$d
$missing"
        d=$(dirname "$d")
    done
    mkdir -p "$1"
    made="$made$(printf '%s' "$missing" | sed '/^$/d; s/^/made /')
"
}

listed=""
put() { # source, destination
    folder "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
    listed="${listed}put $2
"
}

put "$from/VARELLO.vst3" "$vst3/VARELLO.vst3"
echo "VST3 plug-in:  $vst3/VARELLO.vst3"
put "$from/VARELLO.lv2" "$lv2/VARELLO.lv2"
echo "LV2 plug-in:   $lv2/VARELLO.lv2"
put "$from/lib/varello" "$lib/varello"
folder "$bin"
rm -f "$bin/varello"
ln -s "$lib/varello/varello" "$bin/varello"
listed="${listed}put $bin/varello
"
echo "Program:       $bin/varello"
put "$from/bin/varello-render" "$bin/varello-render"
echo "Renderer:      $bin/varello-render"

# The menu entry names the program by its full path: a desktop's menu may not search ~/.local/bin.
folder "$share/applications"
sed "s|^Exec=varello\$|Exec=$bin/varello|" "$from/share/applications/varello.desktop" >"$share/applications/varello.desktop"
listed="${listed}put $share/applications/varello.desktop
"
for icon in "$from"/share/icons/hicolor/*/apps/varello.*; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    put "$icon" "$share/icons/hicolor/$size/apps/$(basename "$icon")"
done
for page in "$from"/share/man/man1/*.1.gz; do
    put "$page" "$share/man/man1/$(basename "$page")"
done
put "$from/share/doc/varello" "$share/doc/varello"
echo "Menu entry, icons, manual pages and notices below $share"

folder "$(dirname "$manifest")"
printf '%s%s' "$listed" "$made" | sed '/^$/d' >"$manifest"

case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; start the program from the menu or as $bin/varello" ;;
esac

# The editor's window needs WebKitGTK 4.1; the audio works without it.
has_webkit() {
    for dir in /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib /usr/local/lib; do
        [ -e "$dir/libwebkit2gtk-4.1.so.0" ] && return 0
    done
    { /sbin/ldconfig -p 2>/dev/null || ldconfig -p 2>/dev/null; } | grep -q 'libwebkit2gtk-4\.1\.so\.0'
}
if ! has_webkit; then
    id=""
    [ -r /etc/os-release ] && id=$(. /etc/os-release && echo "${ID:-} ${ID_LIKE:-}")
    case " $id " in
        *" debian "* | *" ubuntu "*) package="libwebkit2gtk-4.1-0 (sudo apt install libwebkit2gtk-4.1-0)" ;;
        *" fedora "* | *" rhel "*) package="webkit2gtk4.1 (sudo dnf install webkit2gtk4.1)" ;;
        *" arch "*) package="webkit2gtk-4.1 (sudo pacman -S webkit2gtk-4.1)" ;;
        *" suse "* | *" opensuse "*) package="libwebkit2gtk-4_1-0 (sudo zypper install libwebkit2gtk-4_1-0)" ;;
        *) package="WebKitGTK 4.1 (libwebkit2gtk-4.1.so.0) from your distribution" ;;
    esac
    echo "WebKitGTK 4.1 is missing: VARELLO's window needs it. Install $package"
fi

echo "VARELLO $(cat "$from/VERSION") is installed. Rescan plug-ins in your host."
