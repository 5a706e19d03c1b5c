#!/usr/bin/env bash
# Runs Windows programs under Wine, in the project's own prefix: made on first use, then reused.
#   scripts/wine.sh PROGRAM.exe [ARGS...]        one program; windows and GL need an X display
#   scripts/wine.sh --session COMMAND [ARGS...]  COMMAND with a display (a private Xvfb when
#                                                there is none) and one Wine server kept up for
#                                                every program it starts, stopped at the end
# The prefix is $WINEPREFIX, by default build-windows/wine. Wine's own messages are off
# unless WINEDEBUG says otherwise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# Neither .NET nor a browser engine: Wine would offer to download them. No sound drivers either:
# on a machine without sound they fill the output with the sound library's complaints, and the
# programs under test play silent all the same.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv=}"

# Makes the prefix once, also when several programs start at the same time.
prefix_ready() {
  [ -f "$WINEPREFIX/.plim-ready" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.plim-ready" ]; then
      wineboot --init >/dev/null 2>&1
      # The registry is on disk once the server that made it has gone.
      wineserver --wait
      touch "$WINEPREFIX/.plim-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

if [ "${1:-}" != "--session" ]; then
  [ -n "${DISPLAY:-}" ] || echo "wine.sh: no X display: windows and GL will fail (see --session)" >&2
  prefix_ready
  exec wine "$@"
fi
shift

xvfb="" work="$(mktemp -d)"
stop() {
  wineserver --kill 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "wine.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
fi
prefix_ready
wineserver --persistent || true # one may be up already
# The first program of a server starts Wine's own services, which would keep its output
# open: start them here, so that a caller reading a program's output sees its end.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
status=0
"$@" || status=$?
exit $status
