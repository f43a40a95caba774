#!/usr/bin/env bash
# The Debian package on a machine that has nothing else: a minimal Debian 12 root made with
# mmdebstrap from the archive this machine's apt uses (kept in the cache folder, made once), the
# package installed there with apt-get alone, then, inside it: lv2ls lists the LV2, varello-render
# renders and tells the version, the Standalone started by its name shows the page on this
# test's X display, and removing the package leaves no file of ours. Before that, in the same root
# without WebKitGTK, the archive's install.sh names the package to install. Root only; needs an
# X display and the Debian archive.
# Usage: clean-root.sh DEB ARCHIVE VERSION
set -uo pipefail

if [ "${1:-}" != --inside ]; then
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
deb=$(realpath "$1")
archive=$(realpath "$2")
version=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/tests/e2e/screen.sh"

cache=${VARELLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varello}/debian-root
shots=${VARELLO_ARTEFACT_DIR:-$(dirname "$deb")/screenshots}
mkdir -p "$cache/archives/partial" "$shots"
started=$(date +%s)

# The root, made once from the machine's own apt sources (no archive is named here).
tarball=$cache/bookworm-minbase.tar
if [ ! -s "$tarball" ]; then
    sources=""
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
        [ -s "$f" ] && grep -q '^[^#]' "$f" && { sources=$f; break; }
    done
    [ -n "$sources" ] || { echo "FAIL no apt sources on this machine to make a root from"; exit 1; }
    echo "     making a minimal Debian 12 root from $sources"
    # The name's extension tells mmdebstrap to write a tarball.
    mmdebstrap --quiet --variant=minbase bookworm "$cache/making.tar" "$sources" || { echo "FAIL mmdebstrap could not make the root"; exit 1; }
    mv "$cache/making.tar" "$tarball"
fi

root=$(mktemp -d /var/tmp/varello-clean-root.XXXXXX)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    for m in var/cache/apt/archives tmp/.X11-unix tmp dev/shm dev/pts dev sys proc; do
        umount -l "$root/$m" 2>/dev/null
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$tarball" || { echo "FAIL the root could not be unpacked from $tarball"; exit 1; }

mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Downloads are kept between runs, so that only the first run fetches the packages.
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
    cp "$XAUTHORITY" "$root/tmp/Xauthority"
fi
cp "$deb" "$archive" "$root/root/"

inside() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
apt_inside() { inside apt-get -q -y -o APT::Sandbox::User=root -o Dpkg::Use-Pty=0 "$@"; }

apt_inside update >"$root/tmp/apt-update.log" 2>&1
check "apt in the root reads the archive" $? "$(tail -3 "$root/tmp/apt-update.log")"

# The archive's installer on a Debian without WebKitGTK: it installs, and names what to add.
inside sh -c "cd /root && tar xzf $(basename "$archive") && ./$(basename "$archive" .tar.gz)/install.sh" >"$root/tmp/install-sh.log" 2>&1
grep -q "WebKitGTK 4.1 is missing.*apt install libwebkit2gtk-4.1-0" "$root/tmp/install-sh.log"
check "without WebKitGTK the archive's install.sh names the package to install" $? "$(tail -3 "$root/tmp/install-sh.log")"
inside sh -c "/root/$(basename "$archive" .tar.gz)/uninstall.sh && rm -rf /root/$(basename "$archive" .tar.gz)" >/dev/null 2>&1

# As a user installs it: apt-get with the file, nothing else; no recommended packages, so that
# what the editor needs must come through Depends.
apt_inside install --no-install-recommends "/root/$(basename "$deb")" >"$root/tmp/apt-install.log" 2>&1
installed=$?
check "apt-get install ./$(basename "$deb") in the root" $installed "$(tail -5 "$root/tmp/apt-install.log")"
[ $installed -eq 0 ] || exit 1
echo "     $(grep -Eo '[0-9]+ newly installed' "$root/tmp/apt-install.log") with it"
inside dpkg -L varello >"$root/tmp/files-of-varello" 2>/dev/null

[ "$(inside varello-render --version 2>&1)" = "varello-render $version" ]
check "varello-render --version says $version" $? "$(inside varello-render --version 2>&1)"
inside sh -c 'mkdir -p /tmp/render && cd /tmp/render && varello-render --force' >"$root/tmp/render.log" 2>&1
rendered=$(find "$root/tmp/render" -name '*.wav' -size +10k 2>/dev/null | wc -l)
[ "$rendered" -ge 2 ]
check "varello-render renders the demo ($rendered files)" $? "$(tail -3 "$root/tmp/render.log")"

# The check's own tool, installed after the package so that it cannot lend it a dependency.
apt_inside install --no-install-recommends lilv-utils >"$root/tmp/apt-lilv.log" 2>&1
inside lv2ls 2>/dev/null | grep -qx 'urn:tambrell:varello'
check "lv2ls in the root lists urn:tambrell:varello" $? "$(inside lv2ls 2>&1 | head -5)"

# The Standalone as the menu starts it: by its name, from the home folder.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$DISPLAY" \
    ${XAUTHORITY:+XAUTHORITY=/tmp/Xauthority} sh -c 'cd /root && exec varello' >"$root/tmp/varello.log" 2>&1 &
app_pid=$!
read -r pink window < <(wait_for_page "$app_pid")
[ "$window" != 0 ] && import -window "$window" "$shots/clean-root-standalone.png" 2>/dev/null
[ "$window" != 0 ]
check "the Standalone in the root shows the page ($pink pink pixels)" $? "$(grep -m2 'TAMBRELL\|error' "$root/tmp/varello.log")"
! grep -q "editor unavailable" "$root/tmp/varello.log"
check "no 'editor unavailable' from it" $? "$(grep -m1 'editor unavailable' "$root/tmp/varello.log")"
kill "$app_pid" 2>/dev/null
wait "$app_pid" 2>/dev/null
app_pid=""

apt_inside remove varello >"$root/tmp/apt-remove.log" 2>&1
check "apt-get remove varello" $? "$(tail -3 "$root/tmp/apt-remove.log")"
left=""
while IFS= read -r path; do
    # Shared folders such as /usr/bin stay; every file and every folder of ours goes.
    case "$path" in
        /usr/lib/vst3/VARELLO.vst3* | /usr/lib/lv2/VARELLO.lv2* | /usr/lib/varello* | /usr/share/doc/varello*) ;;
        *) [ -d "$root$path" ] && [ ! -L "$root$path" ] && continue ;;
    esac
    { [ -e "$root$path" ] || [ -L "$root$path" ]; } && left="$left $path"
done <"$root/tmp/files-of-varello"
left="$left$(cd "$root" && find . -xdev -iname '*varello*' ! -path './root/*.deb' ! -path './root/*.tar.gz' ! -path './tmp/*' ! -path './var/lib/dpkg/*' \
    ! -path './var/cache/*' ! -path './var/log/*' 2>/dev/null | sed 's/^\./ /' | tr -d '\n')"
[ "$(wc -l <"$root/tmp/files-of-varello")" -gt 20 ] && [ -z "$left" ]
check "nothing of ours is left after the removal" $? "left:$left"

echo "     the clean-root check took $(( $(date +%s) - started )) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
