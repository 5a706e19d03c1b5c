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
# What the run leaves to undo, whichever way it ends.
scratch=""
locked=""
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$locked" ] || chmod -R u+w "$locked"
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT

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
  root="$scratch/root"
fi
dpkg-deb -x "$deb" "$root"

# The layout: the programs beside their data; the game where Debian puts games, the tools on the
# PATH; every program with its --version and its manual page (made from its --help).
lib="$root/usr/lib/plim"
share="$root/usr/share"
tools="qntex qnfont qnimagegen qnscene qnlevel qnpak qnlevelart qnchar"
[ "$(readlink "$root/usr/games/plim")" = "../lib/plim/bin/plim" ] || fail "no link to the game in /usr/games"
[ ! -e "$root/usr/bin/plim" ] || fail "the game stands in /usr/bin too"
for program in plim $tools; do
  [ -x "$lib/bin/$program" ] || fail "no program $program"
  [ "$program" = plim ] || [ "$(readlink "$root/usr/bin/$program")" = "../lib/plim/bin/$program" ] ||
    fail "no link to $program on the PATH"
  said=$("$lib/bin/$program" --version 2>&1)
  [ "$said" = "$program $version$([ "$program" = plim ] || echo " (Plim)")" ] || fail "$program --version says: $said"
  section=1
  [ "$program" != plim ] || section=6
  [ -s "$share/man/man$section/$program.$section.gz" ] || fail "no manual page $program($section)"
done
manual=$(MANWIDTH=80 man -M "$share/man" -P cat plim 2>&1) || fail "man plim: $manual"
for part in NAME SYNOPSIS --fullscreen --windowed --version FILES "SEE ALSO"; do
  case "$manual" in *"$part"*) ;; *) fail "man plim has no $part" ;; esac
done
# What the build tree's own game writes there as other tests run it (its screenshots, the window's
# size and place, each written beside before it is renamed into place) is not the build's data.
diff <(cd "$build/data" && find . -type f ! -path './screenshots/*' ! -name window.txt ! -name '*.tmp' | sort) \
     <(cd "$lib/data" && find . -type f ! -path ./installed.txt | sort) || fail "the installed data is not the data the build makes"
[ -s "$lib/data/installed.txt" ] || fail "the installed data is not marked as an installed game's"
for file in copyright changelog.gz README.md docs/configuration.md; do
  [ -s "$share/doc/plim/$file" ] || fail "no $file among the documents"
done
[ -s "$share/plim/screenshots/edgejump.png" ] || fail "no screenshot for the software centres"
# An installed qnchar finds the installed animation set by name, from a character anywhere.
mkdir -p "$work/character"
cp "$share/plim/content/characters/runner.toml" "$work/character/"
output=$("$lib/bin/qnchar" "$work/character/runner.toml" --quiet 2>&1) ||
  fail "the installed qnchar cannot build a character beside no animation set: $output"
for size in 16 24 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/com.vorlanix.Plim.png"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "no PNG icon of $size pixels"
  [ "$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" = "$size $size" ] ||
    fail "the icon of $size pixels has another size"
done
desktop=$share/applications/com.vorlanix.Plim.desktop
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$share/metainfo/com.vorlanix.Plim.metainfo.xml" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the metadata is not valid"; }
grep -q "<release version=\"$version\"" "$share/metainfo/com.vorlanix.Plim.metainfo.xml" ||
  fail "the metadata does not list release $version"
# Debian's own checks: no error; the warnings are listed.
lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || true
! grep -q '^E: ' "$work/lintian.log" || { grep -v '^I: ' "$work/lintian.log" >&2; fail "lintian finds errors"; }
grep '^W: ' "$work/lintian.log" | sed 's/^/package: lintian: /' || true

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
  locked="$lib/data"
fi
options=(--headless --no-pacing --frames 30 --screenshot 20:"$shots/installed.png" --screenshot 25)
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/games/plim" "${options[@]}" 2>&1) || fail "the installed game failed: $output"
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

# Root could write into the data folder: the mark keeps root's pictures among root's own files.
if [ "$(id -u)" -eq 0 ]; then
  roothome="$(dirname "$root")/roothome"
  mkdir -p "$roothome"
  output=$(cd / && env -i HOME="$roothome" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/games/plim" --headless --no-pacing --frames 3 --screenshot 2 2>&1) ||
    fail "the installed game run by root failed: $output"
  output=$(printf '%s\n' "$output" | grep -v -e '^No sound: a headless run has no audio device' -e '^$' || true)
  case "$output" in
    "Screenshot saved to '$roothome/.local/share/plim/screenshots/plim-"*".png'.") ;;
    *) fail "root's picture went elsewhere than below its own player folder: $output" ;;
  esac
  [ ! -e "$lib/data/screenshots" ] || fail "the game run by root wrote into its data folder"
fi

# A player folder that cannot be written is said to be so, in one form of path.
rm -rf "$player/screenshots"
chmod a-w "$player"
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/games/plim" --headless --no-pacing --frames 3 --screenshot 2 2>&1) &&
  fail "a picture that could not be saved did not fail the run: $output"
# A headless run has no audio device and says so first, in a paragraph of its own.
output=$(printf '%s\n' "$output" | sed '/^$/{N;/^\nNo sound: /d;}')
chmod u+w "$player"
[ "$output" = "
Could not save a screenshot in '$player/screenshots': '$player' is not writable." ] ||
  fail "a player folder that cannot be written was not said to be so: $output"

# The same frame from the build tree's program.
ASAN_OPTIONS=detect_leaks=0 "$build/bin/plim" --headless --no-pacing --frames 20 --screenshot 20:"$work/built.png" ||
  fail "the build tree's game failed"
cmp -s "$work/built.png" "$shots/installed.png" || fail "the installed game shows another picture than the build tree's"

# A newcomer's first minutes: the game started from its desktop entry, in a window on an X
# display without a window manager. The menu says what to press (its picture, foot line and
# all, is the build tree's); Enter chooses the level and then the runner, and the race runs;
# Escape leaves it, and Escape in the menu quits. The window's class is the one the entry names,
# so that docks match the window to the entry. Pictures are taken with the screenshot key.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ ! -s "$work/display" ] || break; sleep 0.1; done
display=":$(cat "$work/display")"
# The menu once faded in, and the black a race fades in from.
ASAN_OPTIONS=detect_leaks=0 "$build/bin/plim" --headless --no-pacing --frames 45 --screenshot 45:"$work/menu.png" &&
  ASAN_OPTIONS=detect_leaks=0 "$build/bin/plim" --headless --no-pacing --race city --frames 1 \
    --screenshot 1:"$work/black.png" || fail "the build tree's game failed"
(cd / && exec "${run[@]}" env -i HOME="$home" PATH="$root/usr/games:/usr/bin:/bin" DISPLAY="$display" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" sh -c "exec $exec_line") > "$work/newcomer.log" 2>&1 &
game=$!
DISPLAY=$display timeout 20 xdotool search --sync --class "$wm_class" > /dev/null ||
  fail "no window of the class the desktop entry names ($wm_class): $(cat "$work/newcomer.log")"
press() { DISPLAY=$display xdotool key "$1"; }
# The picture of the frame after a press of F12, once the game has said where it went.
shot() {
  local said
  said=$(grep -c '^Screenshot saved' "$work/newcomer.log" || true)
  press F12
  for _ in $(seq 100); do
    [ "$(grep -c '^Screenshot saved' "$work/newcomer.log" || true)" -gt "$said" ] && break
    sleep 0.1
  done
  grep '^Screenshot saved' "$work/newcomer.log" | tail -1 | sed "s/^Screenshot saved to '\(.*\)'\.$/\1/"
}
looks_like() { "$build/bin/plim_imagecompare" "$work/$1.png" "$2" > /dev/null; }
# Waits, a picture every half second, until the window shows the menu, or the race: neither the
# menu nor black.
await() {
  for _ in $(seq 40); do
    picture=$(shot)
    if [ "$1" = menu ]; then
      looks_like menu "$picture" && return 0
    elif ! looks_like menu "$picture" && ! looks_like black "$picture"; then
      return 0
    fi
    sleep 0.5
  done
  fail "the window never showed $2: $(cat "$work/newcomer.log")"
}
await menu "the menu, with the keys that work there"
press Return
press Return
sleep 1
await race "the race"
press Escape
await menu "the menu again after Escape left the race"
press Escape
for _ in $(seq 100); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$game" 2>/dev/null || fail "Escape in the menu did not quit"
wait "$game" || fail "the game started from its desktop entry ended with status $?: $(cat "$work/newcomer.log")"
kill "$xvfb" 2>/dev/null || true
xvfb=""

# The player's own tables are read first, laid over the shipped ones, with lines ending in LF as
# a player's editor writes them: a configuration of one line changes its key alone (a runner on
# the route joins the race; the keyboard's keeps its tuning and stands), and a level table of one
# row adds a level.
printf 'CPU_RUNNERS,1\n' > "$player/gameConfig.txt"
mkdir -p "$player/levels"
printf 'YARD,city.pak\n' > "$player/levels/levels.csv"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$player"
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/games/plim" --headless --no-pacing --frames 40 --race yard \
  --trace "$shots/trace.txt" 2>&1) || fail "the installed game failed with the player's tables: $output"
output=$(printf '%s\n' "$output" | grep -v -e '^No sound: a headless run has no audio device' -e '^$' || true)
[ -z "$output" ] || fail "the installed game said: $output"
grep -q '^frame 40 state Race runner 0 local Idle .* runner 1 cpu Run ' "$shots/trace.txt" ||
  fail "the player's configuration did not change its key alone: $(tail -1 "$shots/trace.txt")"
output=$(cd / && "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$root/usr/games/plim" --headless --no-pacing --frames 1 --race city 2>&1) ||
  fail "the player's level table hid the shipped levels: $output"
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB) checked in $((($(date +%s%N) - start) / 1000000)) ms"
