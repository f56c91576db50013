#!/usr/bin/env bash
# ./run.sh as a newcomer meets it: --help prints the options and starts
# nothing; without a display the panel is served over VNC at 5900 plus
# VP_PORT_OFFSET, the port the script prints; Ctrl-C (SIGINT) ends the run
# cleanly.
#   run_options.sh <source folder>
set -euo pipefail
top="$1"
work="$(mktemp -d /tmp/vp-run-XXXXXX)"
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }

# --help: the options, exit 0, no build and no device root (a script that
# took it for a Qt argument would start the device, for 5 seconds).
status=0
timeout 120 "$top/run.sh" --root "$work/help_root" --help --exit-after 5 >"$work/help.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--help exited with $status"
for option in --root --trace --headless --exit-after --help VP_PORT_OFFSET; do
  grep -q -- "$option" "$work/help.log" || fail "--help does not name $option"
done
[ ! -e "$work/help_root" ] || fail "--help started the device (its root was made)"

# The VNC panel moves with the offset.
offset="${VP_PORT_OFFSET:-2400}"
vnc_port=$((5900 + offset))
env -u DISPLAY -u QT_QPA_PLATFORM VP_PORT_OFFSET="$offset" \
  "$top/run.sh" --root "$work/root" --exit-after 120 >"$work/out.log" 2>"$work/err.log" &
run_pid=$!
for _ in $(seq 600); do
  grep -q "front panel: VNC on 127.0.0.1 port $vnc_port" "$work/out.log" && break
  kill -0 "$run_pid" 2>/dev/null || fail "the run ended before it printed the VNC port $vnc_port"
  sleep 0.1
done
grep -q "front panel: VNC on 127.0.0.1 port $vnc_port" "$work/out.log" || fail "no VNC port $vnc_port printed"
greeting=""
for _ in $(seq 300); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$vnc_port"; } 2>/dev/null; then
    read -r -t 5 -n 12 greeting <&3 || true
    exec 3<&- 3>&-
    [ -n "$greeting" ] && break
  fi
  kill -0 "$run_pid" 2>/dev/null || fail "the run ended before it served VNC on port $vnc_port"
  sleep 0.1
done
[[ "$greeting" == RFB* ]] || fail "port $vnc_port does not greet as a VNC server: '$greeting'"

# Ctrl-C: the run ends at once with status 0.
kill -INT "$run_pid"
status=0
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "the run still runs 10 s after SIGINT"
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "the run ended with status $status after SIGINT"
echo "run.sh: --help, VNC port $vnc_port and SIGINT as expected"
