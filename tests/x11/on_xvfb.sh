#!/usr/bin/env bash
# Runs a test on a virtual X server of its own (no window manager), Qt
# programs through its X platform instead of the offscreen one:
#   on_xvfb.sh <program> [arguments...]
set -euo pipefail
work="$(mktemp -d /tmp/vp-xvfb-XXXXXX)"
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: the server writes its number once it listens.
# -noreset: by default the server starts afresh, its keymap included, each
# time its last client leaves, and a key map a test sets would be gone the
# moment the tool that set it left, before the program connects.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")" QT_QPA_PLATFORM=xcb
"$@"
