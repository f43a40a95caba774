#!/bin/sh
# Removes what install.sh installed, as it listed it.
#   ./uninstall.sh            what was installed for you alone
#   sudo ./uninstall.sh --system   what was installed below /usr/local
set -eu

case "${1:-}" in
    "")
        [ -n "${HOME:-}" ] || { echo "uninstall.sh: HOME is not set" >&2; exit 1; }
        manifest=$HOME/.local/share/varello/installed-files
        ;;
    --system)
        [ "$(id -u)" -eq 0 ] || { echo "uninstall.sh: --system removes files below /usr/local: run it as root" >&2; exit 1; }
        manifest=/usr/local/share/varello/installed-files
        ;;
    -h | --help)
        sed -n '2,4s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "uninstall.sh: unknown option '$1' (use --system, or nothing)" >&2
        exit 1
        ;;
esac

[ -f "$manifest" ] || { echo "Nothing to remove: no VARELLO is installed here ($manifest is missing)"; exit 0; }
list=$(cat "$manifest")

# What was put in place goes; a bundle or the program's folder goes with what is inside it, and
# only those of ours.
printf '%s\n' "$list" | sed -n 's/^put //p' | while IFS= read -r path; do
    case "$path" in /*) ;; *) continue ;; esac
    if [ -L "$path" ] || [ -f "$path" ]; then
        rm -f "$path" && echo "Removed $path"
    elif [ -d "$path" ]; then
        case "$(basename "$path")" in
            VARELLO.vst3 | VARELLO.lv2 | varello) rm -rf "$path" && echo "Removed $path" ;;
        esac
    fi
done
rm -f "$manifest"

# Then the folders install.sh made, the deepest first, each only if nothing else is in it now.
printf '%s\n' "$list" | sed -n 's/^made //p' | sed -n '1!G;h;$p' | while IFS= read -r path; do
    case "$path" in /*) ;; *) continue ;; esac
    [ -d "$path" ] && rmdir "$path" 2>/dev/null && echo "Removed the folder $path"
done || true
echo "VARELLO is removed."
