#!/usr/bin/env bash
# Installs what is missing, builds, and starts the device on the simulated
# board. ./run.sh --help lists the options.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"

usage() {
  cat <<'USAGE'
Usage: ./run.sh [options] [Qt arguments]
Installs what is missing, builds, and starts the device on the simulated board.
  --root DIR          device root (default: run/device in this checkout)
  --trace             write every bus transfer to sim/trace.log under the root
                      (sim/shell.log is always written)
  --headless          no window (Qt's offscreen platform)
  --exit-after SECS   stop cleanly after that many seconds
  --help              print this and exit
Any other argument is passed to Qt. Without --headless the front panel opens
in an X window when DISPLAY is set, otherwise it is served over VNC on
127.0.0.1 port 5900 + VP_PORT_OFFSET. VP_PORT_OFFSET (default 0) is added to
every port of the run: UDP 5008 and 13769, TCP 5005 and the VNC port.
Ctrl-C stops the run cleanly.
USAGE
}

# The VNC port the panel is served on: 5900 plus the run's port offset. The
# offset moves every port of the run, the highest of them 13769.
readonly VNC_PORT_BASE=5900
readonly HIGHEST_DEVICE_PORT=13769
readonly PORT_MAX=65535

root="$top/run/device"
trace=0; headless=0; exit_after=""; qt_args=()
while (($#)); do
  case "$1" in
    --help|-h) usage; exit 0 ;;
    --root) root="${2:?--root needs a folder}"; shift 2 ;;
    --trace) trace=1; shift ;;
    --headless) headless=1; shift ;;
    --exit-after) exit_after="${2:?--exit-after needs a number of seconds}"; shift 2 ;;
    *) qt_args+=("$1"); shift ;;
  esac
done

offset="${VP_PORT_OFFSET:-0}"
if ! [[ "$offset" =~ ^[0-9]+$ ]]; then
  echo "run.sh: VP_PORT_OFFSET must be a number of 0 or more, not '$offset'" >&2
  exit 2
fi
offset=$((10#$offset))
if ((HIGHEST_DEVICE_PORT + offset > PORT_MAX)); then
  echo "run.sh: VP_PORT_OFFSET $offset puts port $HIGHEST_DEVICE_PORT at $((HIGHEST_DEVICE_PORT + offset)), beyond $PORT_MAX" >&2
  exit 2
fi
vnc_port=$((VNC_PORT_BASE + offset))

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
  platform=(-platform "vnc:size=320x240:mmsize=85x64:port=$vnc_port")
  echo "front panel: VNC on 127.0.0.1 port $vnc_port (e.g. 'vncviewer 127.0.0.1::$vnc_port')"
fi
exec "$top/build/qevK58N" "${platform[@]}" "${qt_args[@]}"
