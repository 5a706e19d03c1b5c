#!/usr/bin/env bash
# Records the golden runs again (tests/goldens/runs.txt) with a built program, after the tuning,
# the city or the moves have changed. Usage: scripts/goldens.sh [PROGRAM [SHIPPED]] (default
# build/firstdesign/bin/plim, the game as first designed, which the golden runs are recorded and replayed
# in; time trials, "trial:LEVEL:TRIAL", in the shipped game SHIPPED, default build/bin/plim)
# or `cmake --build build --target goldens`. Look at the diff before committing the recordings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/firstdesign/bin/plim}"
shipped="${2:-$root/build/bin/plim}"
goldens="$root/tests/goldens"
while read -r name race start frames input time; do
  case "$name" in ''|'#'*) continue ;; esac
  case "$race" in
    trial:*) run=("$shipped" --trial "${race#trial:}" --cpu-runners 0) ;;   # the runner alone on the course
    *) run=("$program" --race "$race" --start "$start") ;;
  esac
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" "${run[@]}" --headless --no-pacing \
    --frames "$frames" --input "$root/tests/$input" --record "$goldens/$name.rec.tmp"
  mv "$goldens/$name.rec.tmp" "$goldens/$name.rec"
  echo "$name: $(grep -c '^#! check .* random' "$goldens/$name.rec") checks over $frames frames"
done < "$goldens/runs.txt"
