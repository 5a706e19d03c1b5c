#!/usr/bin/env bash
# Records the golden runs again (tests/goldens/runs.txt) with a built program, after the tuning,
# the city or the moves have changed. Usage: scripts/goldens.sh [PROGRAM] (default build/spec/bin/plim,
# the game as first designed, which the golden runs are recorded and replayed in)
# or `cmake --build build --target goldens`. Look at the diff before committing the recordings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/spec/bin/plim}"
goldens="$root/tests/goldens"
while read -r name race start frames input; do
  case "$name" in ''|'#'*) continue ;; esac
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" "$program" --headless --no-pacing --race "$race" --start "$start" \
    --frames "$frames" --input "$root/tests/$input" --record "$goldens/$name.rec.tmp"
  mv "$goldens/$name.rec.tmp" "$goldens/$name.rec"
  echo "$name: $(grep -c '^#! check .* random' "$goldens/$name.rec") checks over $frames frames"
done < "$goldens/runs.txt"
