#!/usr/bin/env bash
# Runs a Windows test program under Wine with an X display of its own, for
# the real save dialog:
#   with_virtual_display.sh WINE PROGRAM [ARGS...]
# Starts Xvfb and names it in DISPLAY and xdotool in OXEL_XDOTOOL. Wine's
# desktop takes its display when its server starts, so the program gets a
# server and prefix of its own (OXEL_DIALOG_WINEPREFIX), started on that
# display, and both servers are stopped at the end. Without Xvfb or xdotool,
# or when the display does not come up, the program runs without them and its
# dialog test skips itself; where OXEL_REQUIRE_VIRTUAL_DISPLAY is set (the
# whole test run, after the set-up has installed them) that is a failure
# instead. Every step is bounded in time.
set -uo pipefail
wine=$1
unset DISPLAY WAYLAND_DISPLAY OXEL_XDOTOOL
xdotool=$(command -v xdotool || true)
scratch=$(mktemp -d)
server=
cleanup() {
  if [ -n "${DISPLAY:-}" ]; then
    timeout 20 "$(dirname "$wine")/wineserver" -k </dev/null >/dev/null 2>&1
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
if command -v Xvfb >/dev/null && [ -n "$xdotool" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
    </dev/null >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 150); do
    [ "$(wc -l <"$scratch/display")" -ge 1 ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n 1 "$scratch/display")
  if [ -n "$number" ]; then
    export DISPLAY=":$number" OXEL_XDOTOOL="$xdotool" WINEPREFIX="$OXEL_DIALOG_WINEPREFIX"
    # Outside the caller's pipes, as scripts/test-windows starts its own.
    "$(dirname "$wine")/wineserver" -p </dev/null >/dev/null 2>&1
    timeout 120 "$wine" wineboot --init </dev/null >/dev/null 2>&1
  else
    echo "with_virtual_display: Xvfb did not start" >&2
  fi
else
  echo "with_virtual_display: no Xvfb or xdotool here" >&2
fi
if [ -z "${DISPLAY:-}" ] && [ "${OXEL_REQUIRE_VIRTUAL_DISPLAY:-0}" != 0 ]; then
  echo "with_virtual_display: a display is required here; the dialog test may not skip" >&2
  exit 1
fi
timeout -k 5 150 "$@"
