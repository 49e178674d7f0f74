#!/usr/bin/env bash
# install_test.sh BUILD_DIR UNINSTALL_SCRIPT
set -euo pipefail
build=$1
uninstall=$2
prefix=$(mktemp -d /tmp/voxalune-install-XXXXXX)
manifest=$build/install_manifest.txt
saved=""
# The build's own manifest (from a real install) is put back afterwards.
if [ -f "$manifest" ]; then saved=$(mktemp); cp "$manifest" "$saved"; fi
cleanup() {
  rm -rf "$prefix"
  if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$prefix/share/applications/com.voxalune.app.desktop
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx 'Exec=voxalune %u' "$entry" || fail "the entry does not start bin/voxalune with the link"
grep -qx 'MimeType=x-scheme-handler/voxalune;' "$entry" || fail "the entry does not take voxalune: links"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = com.voxalune.app ] || fail "the entry names the icon '$icon'"
[ -x "$prefix/bin/voxalune" ] || fail "no program at bin/voxalune"
[ -x "$prefix/bin/voxalune-cli" ] || fail "no program at bin/voxalune-cli"

svg=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "no scalable icon at $svg"
grep -q '<svg' "$svg" || fail "$svg is not an SVG image"
for size in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}px icon at $png"
  # The PNG header: signature, then the IHDR chunk with width and height as big-endian words.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "$size $size" ] || fail "$png is $dims pixels, not $size"
done

# Everything under the prefix is in the manifest (no caches or other leftovers of the install).
unlisted=$(cd "$prefix" && find . -type f -printf "$prefix/%P\n" | sort | comm -23 - <(sort "$manifest"))
[ -z "$unlisted" ] || fail "installed but not in the manifest: $unlisted"

# The packaging step's refresh of the handler cache makes the program the scheme's handler;
# the package's removal step takes the cache away again.
update-desktop-database "$prefix/share/applications"
grep -q 'x-scheme-handler/voxalune=com.voxalune.app.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
  fail "the handler cache does not name the entry for voxalune: links"
rm "$prefix/share/applications/mimeinfo.cache"

cmake -DMANIFEST="$manifest" -DPREFIX="$prefix" -P "$uninstall" >/dev/null
left=$(find "$prefix" -mindepth 1)
[ -z "$left" ] || fail "left after the uninstall: $left"
echo "installed, checked and removed again"
