#!/usr/bin/env bash
# Installs what is missing, builds, and starts the device on the simulated
# board. Host options:
#   --root DIR          device root (default: run/device in this checkout)
#   --trace             write sim/trace.log under the root (sim/shell.log is
#                       always written)
#   --headless          Qt's offscreen platform (no window)
#   --exit-after SECS   stop cleanly after that long
# Any other argument is passed to Qt.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
root="$top/run/device"
trace=0; headless=0; exit_after=""; qt_args=()
while (($#)); do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --trace) trace=1; shift ;;
    --headless) headless=1; shift ;;
    --exit-after) exit_after="$2"; shift 2 ;;
    *) qt_args+=("$1"); shift ;;
  esac
done

source "$top/scripts/setup.sh"
VP_BUILD_TARGETS=qevK58N vp_build "$top/build"

mkdir -p "$root"
export VP_ROOT="$(cd "$root" && pwd)" VP_TRACE="$trace" VP_EXIT_AFTER="$exit_after"

platform=()
if ((headless)); then
  platform=(-platform offscreen)
elif [ -n "${DISPLAY:-}" ]; then
  platform=(-platform xcb)
else
  platform=(-platform "vnc:size=320x240:mmsize=85x64:port=5900")
  echo "front panel: connect a VNC viewer to 127.0.0.1:5900 (e.g. 'vncviewer 127.0.0.1:5900')"
fi
exec "$top/build/qevK58N" "${platform[@]}" "${qt_args[@]}"
