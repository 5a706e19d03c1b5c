#!/usr/bin/env bash
# Runs the Linux and the Windows program (under Wine) over one copy of the data with the
# same options, both headless and unpaced, and compares what they did: exit status and
# printed text exactly, pictures of the same frames within the tolerance of
# imagecompare.h, and per-frame traces line for line.
#
# Usage: compare.sh NAME HOST_BUILD WINDOWS_PROGRAM OUT_DIR --frames N [--shots "F F ..."]
#                   [--trace] [--windowed] [--first-design] [--config KEY=VALUE]... [-- PROGRAM OPTIONS...]
# --windowed runs the Windows program in its shown window, as a player does, instead of headless.
# --first-design cuts the configuration at its departures, as the tests' tree of the first design
# does (the golden recordings are made there).
# HOST_BUILD holds bin/plim, bin/plim_imagecompare and data/; each run is left in
# OUT_DIR/NAME (bin/ with both programs, data/, linux/ and windows/ with what each wrote).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
name="$1" host="$2" program="$3" out="$4"
shift 4

frames="" shots="" trace=0 windowed=0 firstDesign=0 configs=() options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames="$2"; shift 2 ;;
    --shots) shots="$2"; shift 2 ;;
    --trace) trace=1; shift ;;
    --windowed) windowed=1; shift ;;
    --first-design) firstDesign=1; shift ;;
    --config) configs+=("$2"); shift 2 ;;
    --) shift; options=("$@"); break ;;
    *) echo "compare.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -n "$frames" ] || { echo "compare.sh: --frames is needed" >&2; exit 2; }

# Both programs in one bin/ beside one data/: each finds "..\data" from its own folder.
dir="$out/$name"
rm -rf "$dir"
mkdir -p "$dir/bin" "$dir/linux" "$dir/windows"
cp "$host/bin/plim" "$program" "$dir/bin/"
cp -r "$host/data" "$dir/data"
if [ $firstDesign -eq 1 ]; then
  awk '/^# ---- Departures/ { exit } { print }' "$dir/data/gameConfig.txt" >"$dir/data/gameConfig.tmp"
  mv "$dir/data/gameConfig.tmp" "$dir/data/gameConfig.txt"
fi
for setting in ${configs[@]+"${configs[@]}"}; do
  key="${setting%%=*}" value="${setting#*=}"
  # The configuration's lines end in CR LF; a key it lacks is added.
  if grep -q "^$key," "$dir/data/gameConfig.txt"; then
    sed -i "s/^$key,[^\r]*/$key,$value/" "$dir/data/gameConfig.txt"
  else
    printf '%s,%s\r\n' "$key" "$value" >>"$dir/data/gameConfig.txt"
  fi
done

run() { # SIDE HEADLESS COMMAND...: runs in the case's folder, so that every file named is relative
  local side="$1" headless="$2"
  shift 2
  local arguments=(--no-pacing --frames "$frames")
  [ "$headless" = 0 ] || arguments+=(--headless)
  for frame in $shots; do arguments+=(--screenshot "$frame:$side/$frame.png"); done
  [ $trace -eq 0 ] || arguments+=(--trace "$side/trace.txt")
  local status=0
  (cd "$dir" && "$@" "${arguments[@]}" ${options[@]+"${options[@]}"}) >"$dir/$side/output.txt" 2>&1 || status=$?
  # Text mode on Windows ends lines in CR LF. Whether a device plays the sound is the machine's
  # (a shown window may find none where a headless run looks for none), not the program's.
  sed -i -e 's/\r$//' -e '/^No sound: /d' "$dir/$side/output.txt"
  echo $status >"$dir/$side/status"
}
start=$SECONDS
run linux 1 bin/plim
linux=$((SECONDS - start))
start=$SECONDS
run windows $((1 - windowed)) "$root/scripts/wine.sh" bin/plim.exe
windows=$((SECONDS - start))

failures=0
fail() { echo "$name: $*"; failures=$((failures + 1)); }
for side in linux windows; do
  [ "$(cat "$dir/$side/status")" = 0 ] || fail "the $side program exited with status $(cat "$dir/$side/status")"
  ! grep -q "Unresolved memory allocation" "$dir/$side/output.txt" || fail "the $side program left memory unfreed"
done
if ! diff -u "$dir/linux/output.txt" "$dir/windows/output.txt" >"$dir/output.diff"; then
  fail "the programs printed different text:"
  head -40 "$dir/output.diff"
fi
for frame in $shots; do
  if [ ! -f "$dir/linux/$frame.png" ] || [ ! -f "$dir/windows/$frame.png" ]; then
    fail "frame $frame: a picture is missing"
  elif ! verdict="$("$host/bin/plim_imagecompare" "$dir/linux/$frame.png" "$dir/windows/$frame.png" \
                     "$dir/difference-$frame.png")"; then
    fail "frame $frame: $verdict (see $dir/difference-$frame.png)"
  else
    echo "$name: frame $frame: $verdict"
  fi
done
if [ $trace -eq 1 ]; then
  if [ ! -f "$dir/linux/trace.txt" ] || [ ! -f "$dir/windows/trace.txt" ]; then
    fail "a trace is missing"
  elif ! diff -u --strip-trailing-cr "$dir/linux/trace.txt" "$dir/windows/trace.txt" >"$dir/trace.diff"; then
    fail "the traces part at:"
    head -20 "$dir/trace.diff"
  else
    echo "$name: traces agree over $(wc -l <"$dir/linux/trace.txt") lines"
  fi
fi
echo "$name: $frames frames, Linux ${linux} s, Windows under Wine ${windows} s, $failures problems"
[ $failures -eq 0 ]
