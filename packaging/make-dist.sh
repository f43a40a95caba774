#!/usr/bin/env bash
# Makes the release files from a finished build: the Debian package varello_VERSION_amd64.deb
# and the archive VARELLO-VERSION-linux-x86_64.tar.gz with its installer, in BUILD/dist/.
# The version is the project's, as CMake has it. Run by scripts/package after the build.
# Usage: make-dist.sh BUILD_FOLDER
set -euo pipefail

build=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
packaging=$here/packaging
artefacts=$build/VARELLO_artefacts/Release
juce_dir=${VARELLO_JUCE_DIR:-$(sed -n 's/^VARELLO_JUCE_DIR:PATH=//p' "$build/CMakeCache.txt")}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
maintainer=${VARELLO_MAINTAINER:-"TAMBRELL <packages@tambrell.invalid>"}
dist=$build/dist

say() { printf 'package: %s\n' "$*"; }
[ -n "$version" ] || { say "no project version in $build/CMakeCache.txt"; exit 1; }
for f in "$artefacts/VST3/VARELLO.vst3" "$artefacts/LV2/VARELLO.lv2" "$artefacts/Standalone/VARELLO" "$build/tools/varello-render"; do
    [ -e "$f" ] || { say "$f is missing: build first"; exit 1; }
done

rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- The files, laid out as they are installed below /usr -------------------------------------
stage=$work/root
usr=$stage/usr
install -d "$usr/bin" "$usr/lib/vst3" "$usr/lib/lv2" "$usr/lib/varello" "$usr/share/applications" \
    "$usr/share/man/man1" "$usr/share/doc/varello" "$usr/share/icons/hicolor/scalable/apps"
cp -r "$artefacts/VST3/VARELLO.vst3" "$usr/lib/vst3/"
cp -r "$artefacts/LV2/VARELLO.lv2" "$usr/lib/lv2/"
# The Standalone keeps its helper beside it, as in the bundles; the command is a link to it.
install -m 0755 "$artefacts/Standalone/VARELLO" "$usr/lib/varello/varello"
install -m 0755 "$artefacts/Standalone/varello-webview" "$usr/lib/varello/varello-webview"
ln -s ../lib/varello/varello "$usr/bin/varello"
install -m 0755 "$build/tools/varello-render" "$usr/bin/varello-render"

install -m 0644 "$packaging/varello.desktop" "$usr/share/applications/varello.desktop"
install -m 0644 "$packaging/varello.svg" "$usr/share/icons/hicolor/scalable/apps/varello.svg"
for size in 16 24 32 48 64 128 256; do
    install -d "$usr/share/icons/hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$packaging/varello.svg" -o "$usr/share/icons/hicolor/${size}x${size}/apps/varello.png"
done
for page in varello.1 varello-render.1; do
    sed "s/@VERSION@/$version/" "$packaging/$page" | gzip -9n >"$usr/share/man/man1/$page.gz"
done

doc=$usr/share/doc/varello
install -m 0644 "$here/README.md" "$doc/README.md"
# Our notice, then the licence texts it names, as Debian's JUCE package gives them, then the
# texts that package lacks (React's and the typeface's, from the page's own packages).
{
    sed "s/@MAINTAINER@/$maintainer/" "$packaging/copyright.in"
    for licence in AGPL-3 GPL-3 BSD-3-clause ISC MIT~old Apache-2.0 public-domain; do
        printf '\n'
        awk -v name="License: $licence" '$0 == name { on = 1; print; next } on && /^[^ ]/ { exit } on { print }' \
            "$juce_dir/debian/copyright"
    done
    for licence in "Expat:$here/page/node_modules/react/LICENSE" "OFL-1.1:$here/page/node_modules/@fontsource/hanken-grotesk/LICENSE"; do
        printf '\nLicense: %s\n' "${licence%%:*}"
        sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "${licence#*:}"
    done
} >"$doc/copyright"
printf 'varello (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$maintainer" "$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
    gzip -9n >"$doc/changelog.gz"

# As Debian's own packages ship them: no symbols or build notes, plain permissions.
find "$usr" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; \
    -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} \;
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod go-w {} +
find "$stage" -type f -name '*.so' -exec chmod 0644 {} +

# --- The Debian package ---------------------------------------------------------------------
# Depends: what the binaries link, as dpkg-shlibdeps finds it, and what JUCE opens by name at run
# time and so is invisible to it: the X11 libraries of its windowing code.
binaries=()
while IFS= read -r f; do binaries+=("$f"); done < <(find "$usr" -type f -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print | sort)
mkdir -p "$work/shlibs/debian"
printf 'Source: varello\n\nPackage: varello\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
linked=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
depends=$linked
for runtime in libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1; do
    grep -Eq "(^|, )$runtime( |,|$)" <<<"$linked" || depends+=", $runtime"
done

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<EOF
Package: varello
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$usr" | cut -f1)
Depends: $depends
Suggests: jackd2
Section: sound
Priority: optional
Description: optical-style compressor (VST3 and LV2 plug-ins, standalone)
 VARELLO is an optical-style compressor: an input gain, a stereo-linked
 feedback gain cell with a fast and a slow, programme-dependent part and a
 gentle saturation, a Compress or Limit character, a latency-aligned wet/dry
 mix and an output gain, running oversampled live and when a host renders.
 .
 This package has the VST3 and LV2 plug-ins, where every host looks for them,
 the standalone program (varello, in the desktop's menu) and varello-render, a
 command-line renderer that runs audio files through the same engine.
EOF
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
deb=$dist/varello_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
say "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed $(sed -n 's/^Installed-Size: //p' "$stage/DEBIAN/control") KiB"
say "Depends: $depends"

# --- The archive ------------------------------------------------------------------------------
name=VARELLO-$version-linux-x86_64
tree=$work/$name
mkdir -p "$tree/bin" "$tree/lib"
cp -r "$usr/lib/vst3/VARELLO.vst3" "$usr/lib/lv2/VARELLO.lv2" "$tree/"
cp -r "$usr/lib/varello" "$tree/lib/varello"
cp "$usr/bin/varello-render" "$tree/bin/"
cp -r "$usr/share" "$tree/share"
install -m 0755 "$packaging/install.sh" "$packaging/uninstall.sh" "$tree/"
printf '%s\n' "$version" >"$tree/VERSION"
tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
say "$name.tar.gz: $(du -k "$dist/$name.tar.gz" | cut -f1) KiB"

if command -v lintian >/dev/null; then
    say "lintian:"
    lintian --no-tag-display-limit "$deb" | sed 's/^/  /' || true
fi
