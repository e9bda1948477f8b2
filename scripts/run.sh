#!/usr/bin/env bash
# `make run`: the driver's host with one simulated Zentrel in the background, the control panel in
# the foreground. Without a display the panel goes to a virtual one (Xvfb): a picture of its
# window is kept in a file, and a VNC server on localhost shows it live when x11vnc is installed.
# Ctrl+C, or the panel's Exit, stops both. The registry stays under the platform root.
#
#   scripts/run.sh BUILD_DIR [zt-kernel options...]
set -euo pipefail

build=${1:?build folder}
shift
kernel_program="$build/host/zt-kernel"
panel_program="$build/controlpanel/zt1cpl"

export ZT_PLATFORM_ROOT=${ZT_PLATFORM_ROOT:-${XDG_STATE_HOME:-$HOME/.local/state}/zt-platform}
# The logs and the registry under the root name devices and their serial numbers: what the script
# and the programs it starts create there is for this user alone.
umask 077
mkdir -p "$ZT_PLATFORM_ROOT/log" "$ZT_PLATFORM_ROOT/run"
chmod 700 "$ZT_PLATFORM_ROOT/log" "$ZT_PLATFORM_ROOT/run"

# The host, the virtual display and its viewer run in sessions of their own, apart from the
# terminal's process group: the terminal's Ctrl+C reaches the panel alone, which ends while its
# display and its device are still there; they are ended after it.
kernel=
xvfb=
vnc=
panel=
stop_all() {
  trap - EXIT INT TERM HUP
  if [[ -n "$panel" ]]; then
    kill -TERM "$panel" 2>/dev/null || true
    wait "$panel" 2>/dev/null || true
  fi
  for pid in $kernel $vnc $xvfb; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT
# The panel gets the terminal's Ctrl+C itself; the script waits for it to end. Asked to end on its
# own (a kill, a closed terminal), the script asks the panel to end. A stop before the panel runs
# ends the script at once. Either way the exit trap ends the rest.
interrupted=
on_stop() {
  interrupted=1
  [[ -n "$panel" ]] || exit 0
  [[ "$1" == INT ]] || kill -TERM "$panel" 2>/dev/null || true
}
trap 'on_stop INT' INT
trap 'on_stop TERM' TERM HUP

if "$kernel_program" ctl list >/dev/null 2>&1; then
  echo "run: zt-kernel already serves $ZT_PLATFORM_ROOT; the panel joins it"
else
  setsid "$kernel_program" "$@" > "$ZT_PLATFORM_ROOT/log/zt-kernel.out" 2>&1 &
  kernel=$!
  for _ in $(seq 500); do
    [[ -S "$ZT_PLATFORM_ROOT/run/zt-kernel.sock" ]] && break
    kill -0 "$kernel" 2>/dev/null || { cat "$ZT_PLATFORM_ROOT/log/zt-kernel.out" >&2; exit 1; }
    sleep 0.02
  done
  echo "run: zt-kernel serves $ZT_PLATFORM_ROOT (its output: $ZT_PLATFORM_ROOT/log/zt-kernel.out)"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  display_file=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 500); do [[ -s "$display_file" ]] && break; sleep 0.02; done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  export ZT_PRESENT_PNG="$ZT_PLATFORM_ROOT/run/zt1cpl.png"
  echo "run: no display; the panel runs on the virtual display $DISPLAY"
  echo "run: a picture of its window, refreshed on every change: $ZT_PRESENT_PNG"
  echo "run: while the window is hidden (File > Hide Window on Startup, or its close button) the picture waits;" \
    "DISPLAY=$DISPLAY $panel_program shows the window"
  if command -v x11vnc >/dev/null 2>&1; then
    setsid x11vnc -display "$DISPLAY" -localhost -nopw -forever -shared -quiet -rfbport 5900 -autoport 5900 \
      -o "$ZT_PLATFORM_ROOT/log/x11vnc.log" >/dev/null 2>&1 &
    vnc=$!
    echo "run: live view: a VNC viewer on localhost:5900 (or the next free port; see $ZT_PLATFORM_ROOT/log/x11vnc.log)"
  fi
fi

echo "run: zt1cpl on $DISPLAY; Ctrl+C stops it and zt-kernel"
# A job started in the background by a script ignores Ctrl+C unless told otherwise: the panel
# takes it as it would in the foreground. The wait is cut short by the script's own traps.
env --default-signal=INT ZT_PRESENT=1 "$panel_program" &
panel=$!
status=
while [[ -z "$status" ]]; do
  interrupted=
  wait "$panel" && code=0 || code=$?
  [[ -n "$interrupted" ]] || status=$code
done
panel=
exit "$status"
