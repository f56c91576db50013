#!/usr/bin/env bash
# The program started by ./run.sh on a virtual X server with no window
# manager takes the device's keys (X keysyms F4, F5, F6, XF86Stop,
# XF86PowerOff, and the desktop aliases) through nested pages, in order,
# and keys a fast hand gives while a page change is still under way.
# The host page stack reports each new top page ("panel top: <class>").
# It runs on the virtual X server that on_xvfb.sh starts:
#   on_xvfb.sh panel_keys.sh <source folder>
set -euo pipefail
top="$1"
[ -n "${DISPLAY:-}" ] || { echo "no X display (run it through on_xvfb.sh)"; exit 1; }
work="$(mktemp -d /tmp/vp-x11-XXXXXX)"
ppid_=""
cleanup() {
  [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM

# The server's keyboard has XF86PowerOff but gives its Stop key "Cancel":
# make it XF86Stop, so that every device key has a key code of its own. (The
# key tool would otherwise lend a free key code to XF86Stop for each key and
# take it back right after the release: a program that reads the key after
# that finds no symbol on the code, and the key is lost.) The server is asked
# what it holds afterwards.
xkbcomp "$DISPLAY" "$work/keymap.xkb" 2>/dev/null
sed -i 's/key <STOP> {[^}]*};/key <STOP> { [ XF86Stop ] };/' "$work/keymap.xkb"
xkbcomp "$work/keymap.xkb" "$DISPLAY" 2>/dev/null
xkbcomp "$DISPLAY" "$work/held.xkb" 2>/dev/null
grep -Eq 'key <STOP> \{ *\[ *XF86Stop *\] *\};' "$work/held.xkb" ||
  { echo "the X server's keymap has no XF86Stop key"; exit 1; }

VP_PANEL_TRACE=1 VP_PORT_OFFSET="${VP_PORT_OFFSET:-2300}" \
  "$top/run.sh" --root "$work/root" --exit-after 170 >"$work/out.log" 2>"$work/err.log" &
ppid_=$!

# Debug prints of the program may leave a line open before the report.
tops() { grep -o 'panel top: .*' "$work/out.log" | sed 's/^panel top: //' || true; }
# Waits until the list of top pages has n entries.
wait_tops() {
  local n="$1"
  for _ in $(seq 300); do
    [ "$(tops | wc -l)" -ge "$n" ] && return 0
    kill -0 "$ppid_" 2>/dev/null || break
    sleep 0.1
  done
  echo "expected $n top pages, have:"; tops; echo "--- stderr"; tail -20 "$work/err.log"
  exit 1
}

# key, then the page expected on top after it ("" when the top stays).
steps=(
  ""             LockWindow
  F6             MainWindow
  F5             ""
  F6             InputChoose
  XF86PowerOff   MainWindow
  XF86Stop       CustomMode
  Escape         LockWindow
  Return         MainWindow
  Right          ""
  Right          ""
  F4             ""
  F5             ""
  F6             Option
  XF86PowerOff   MainWindow
  XF86PowerOff   LockWindow
)
expected=()
for ((i = 0; i < ${#steps[@]}; i += 2)); do
  key="${steps[i]}"; page="${steps[i+1]}"
  if [ -n "$key" ]; then
    xdotool key --clearmodifiers "$key"
    sleep 0.3
  fi
  if [ -n "$page" ]; then
    expected+=("$page")
    wait_tops "${#expected[@]}"
  fi
done
got="$(tops | paste -sd' ')"
want="${expected[*]}"
if [ "$got" != "$want" ]; then
  echo "top pages: $got"
  echo "expected:  $want"
  exit 1
fi
echo "top pages in order: $got"

# A fast hand on the main menu: mode, back and OK 8 ms apart, the later keys
# arriving while the window system is still giving the user-mode page (then
# the next one) the focus; a key may even reach no page while the focus
# moves. Whatever page the keys leave on top, the program lives on, its
# reports of the top pages stay whole (each names a page the keys can open
# and differs from the one before it), and after three backs the home
# screen is on top and OK opens the main menu again. Several rounds.
burst_pages='^(CustomMode|LockWindow|MainWindow|MachineState|InputChoose|Option)$'
# Waits until a report after the first n names the page and is the last.
wait_last() {
  local n="$1" page="$2"
  for _ in $(seq 300); do
    [ "$(tops | wc -l)" -gt "$n" ] && [ "$(tops | tail -n 1)" = "$page" ] && return 0
    kill -0 "$ppid_" 2>/dev/null || { echo "the program ended"; break; }
    sleep 0.1
  done
  echo "expected $page on top, top pages since: $(tops | tail -n +"$((n + 1))" | paste -sd' ')"
  echo "--- stderr"; tail -20 "$work/err.log"
  exit 1
}
count="$(tops | wc -l)"
xdotool key --clearmodifiers Return
wait_last "$count" MainWindow
for round in 1 2 3; do
  count="$(tops | wc -l)"
  xdotool key --clearmodifiers --delay 8 XF86Stop XF86PowerOff Return
  for _ in 1 2 3; do
    sleep 0.3
    xdotool key --clearmodifiers XF86PowerOff
  done
  wait_last "$count" LockWindow
  home="$(tops | wc -l)"
  xdotool key --clearmodifiers Return
  wait_last "$home" MainWindow
  burst="$(tops | tail -n +"$((count + 1))")"
  if grep -qvE "$burst_pages" <<<"$burst" || [ -n "$(uniq -d <<<"$burst")" ]; then
    echo "round $round: top pages after the fast keys: $(paste -sd' ' <<<"$burst")"
    exit 1
  fi
  echo "round $round: top pages after the fast keys: $(paste -sd' ' <<<"$burst")"
done

# Through all of the above the window system refused no request of the
# program (focus given to a window not yet viewable, for one).
if grep -q 'XCB error' "$work/err.log"; then
  echo "the X server refused requests:"; grep 'XCB error' "$work/err.log" | head -5
  exit 1
fi
