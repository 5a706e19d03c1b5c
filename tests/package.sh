#!/usr/bin/env bash
# Builds the Debian package of a build tree, unpacks it into a scratch root and checks what a
# player gets: the layout, the desktop entry, icons and metadata, and the installed game
# started from its link on the PATH, headless, with a data folder it cannot write. The
# pictures it takes must be the build tree's, what it writes must go to the player's folder, and
# what lies there must be read before the data folder's.
#   tests/package.sh BUILD_DIR WORK_DIR [CPACK]
set -euo pipefail
build="$1"
work="$2"
cpack="${3:-cpack}"
start=$(date +%s%N)
fail() { echo "package: $*" >&2; exit 1; }

# A run cut short may have left the unpacked data read-only.
[ ! -d "$work" ] || chmod -R u+w "$work"
rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/cpack/plim_*_*.deb)
version=$(dpkg-deb --field "$deb" Version)
[ "$(dpkg-deb --field "$deb" Package)" = plim ] || fail "the package is not called plim"
dpkg-deb --field "$deb" Depends | grep -q libsdl2 || fail "no dependency on SDL: $(dpkg-deb --field "$deb" Depends)"
root="$work/root"
# Root's runs below are nobody's, who must reach the unpacked game and the player's folders: a
# checkout below a private folder (mktemp -d makes them 0700) would shut nobody out, so root
# unpacks into a scratch folder of its own that anyone may pass through.
if [ "$(id -u)" -eq 0 ]; then
  scratch=$(mktemp -d)
  chmod 755 "$scratch"
  trap 'rm -rf "$scratch"' EXIT
  root="$scratch/root"
fi
dpkg-deb -x "$deb" "$root"

# The layout: the programs beside their data, links on the PATH.
lib="$root/usr/lib/plim"
for program in plim qntex qnfont qnimagegen qnscene qnlevel qnpak qnlevelart qnchar; do
  [ -x "$lib/bin/$program" ] || fail "no program $program"
  [ "$(readlink "$root/usr/bin/$program")" = "../lib/plim/bin/$program" ] || fail "no link to $program on the PATH"
done
diff <(cd "$build/data" && find . -type f ! -path './screenshots/*' | sort) <(cd "$lib/data" && find . -type f | sort) ||
  fail "the installed data is not the data the build makes"
share="$root/usr/share"
for size in 16 24 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/com.vorlanix.Plim.png"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "no PNG icon of $size pixels"
  [ "$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" = "$size $size" ] ||
    fail "the icon of $size pixels has another size"
done
desktop-file-validate "$share/applications/com.vorlanix.Plim.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$share/metainfo/com.vorlanix.Plim.metainfo.xml" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the metadata is not valid"; }
grep -q "<release version=\"$version\"" "$share/metainfo/com.vorlanix.Plim.metainfo.xml" ||
  fail "the metadata does not list release $version"

# The installed game, as a player starts it. Root writes anywhere, so root's run is nobody's, to
# whom the data folder (root's) is read-only; anyone else takes the write permission off it.
home="$(dirname "$root")/home"
shots="$(dirname "$root")/shots"
mkdir -p "$home" "$shots"
run=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home" "$shots"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$lib/data"
  trap 'chmod -R u+w "$lib/data"' EXIT
fi
options=(--headless --no-pacing --frames 30 --screenshot 20:"$shots/installed.png" --screenshot 25)
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/bin/plim" "${options[@]}" 2>&1) || fail "the installed game failed: $output"
player="$home/.local/share/plim"
# A headless run plays no sound, and says so once.
output=$(printf '%s\n' "$output" | grep -v -e '^No sound: a headless run has no audio device' -e '^$' || true)
case "$output" in
  "Screenshot saved to '$player/screenshots/plim-"*".png'.") ;;
  *) fail "expected one line naming the picture below $player, not: $output" ;;
esac
saved=${output#"Screenshot saved to '"}
saved=${saved%"'."}
[ -s "$saved" ] || fail "no picture at $saved"
[ ! -e "$lib/data/screenshots" ] || fail "the game wrote into its data folder"

# The same frame from the build tree's program.
ASAN_OPTIONS=detect_leaks=0 "$build/bin/plim" --headless --no-pacing --frames 20 --screenshot 20:"$work/built.png" ||
  fail "the build tree's game failed"
cmp -s "$work/built.png" "$shots/installed.png" || fail "the installed game shows another picture than the build tree's"

# The player's own files are read first: a configuration there that starts in the front end.
sed 's/^DEBUG_MENU,TRUE/DEBUG_MENU,FALSE/' "$lib/data/gameConfig.txt" > "$player/gameConfig.txt"
grep -q '^DEBUG_MENU,FALSE' "$player/gameConfig.txt" || fail "no DEBUG_MENU line to change in gameConfig.txt"
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/bin/plim" --headless --no-pacing --frames 20 \
  --screenshot 20:"$shots/frontend.png" 2>&1) || fail "the installed game failed with the player's configuration: $output"
output=$(printf '%s\n' "$output" | grep -v -e '^No sound: a headless run has no audio device' -e '^$' || true)
[ -z "$output" ] || fail "the installed game said: $output"
! cmp -s "$work/built.png" "$shots/frontend.png" || fail "the player's configuration was not read"
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB) checked in $((($(date +%s%N) - start) / 1000000)) ms"
