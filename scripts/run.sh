#!/usr/bin/env bash
# `make run`: the driver's host with one simulated Zentrel in the background, the control panel in
# the foreground. Without a display the panel goes to a virtual one (Xvfb), which only this user's
# programs may use: a picture of its window is kept in a file, and a VNC server on localhost,
# behind a password, shows it live when x11vnc is installed.
# Ctrl+C, or the panel's Exit, stops both. The registry stays under the platform root.
#
#   scripts/run.sh BUILD_DIR [zt-kernel options...]
set -euo pipefail

build=${1:?build folder}
shift
kernel_program="$build/host/zt-kernel"
panel_program="$build/controlpanel/zt1cpl"

# The root the programs take: without HOME, below the home the password database gives; a
# relative root is the one below the folder the script starts in, for every program it starts.
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6 || true)}
root=${ZT_PLATFORM_ROOT:-}
if [[ -z "$root" && "${XDG_STATE_HOME:-}" == /* ]]; then root=$XDG_STATE_HOME/zt-platform; fi
root=${root:-$home/.local/state/zt-platform}
[[ "$root" == /* ]] || root=$PWD/$root
export ZT_PLATFORM_ROOT=$root
# The logs and the registry under the root name devices and their serial numbers, and the run
# folder holds the keys to the virtual display and its live view: what the script and the
# programs it starts create there is for this user alone. A folder there that another user owns
# or can write to is refused, as the programs refuse it.
umask 077
# The folders above the root, up to /, must be this user's or root's and writable by nobody else
# unless sticky: another user who can rename in one of them could put a folder of their own in
# the root's place while the run starts. Links among them are the user's own: the folders they
# lead to are checked, from / down.
root_parents() {
  local folder parents=() uid owner mode why
  uid=$(id -u)
  folder=$(dirname -- "$ZT_PLATFORM_ROOT")
  while [[ ! -e "$folder" && "$folder" != / ]]; do folder=$(dirname -- "$folder"); done
  folder=$(realpath -e -- "$folder")
  while :; do
    parents=("$folder" "${parents[@]}")
    [[ "$folder" == / ]] && break
    folder=$(dirname -- "$folder")
  done
  for folder in "${parents[@]}"; do
    read -r owner mode < <(stat -c '%u %a' -- "$folder")
    why=
    if [[ "$owner" != "$uid" && "$owner" != 0 ]]; then why="belongs to another user"
    elif (( (8#$mode & 8#022) != 0 && (8#$mode & 8#1000) == 0 )); then why="can be written by other users"
    fi
    if [[ -n "$why" ]]; then
      echo "run: $folder: $why" >&2
      exit 1
    fi
  done
}
root_parents
private_folder() {
  local folder=$1 why=
  [[ -e "$folder" || -L "$folder" ]] || mkdir -p -- "$folder"
  if [[ -L "$folder" ]]; then why="a link, not a folder"
  elif [[ ! -d "$folder" ]]; then why="not a folder"
  elif [[ ! -O "$folder" ]]; then why="belongs to another user"
  elif [[ -n $(find "$folder" -maxdepth 0 -perm /022) ]]; then why="can be written by other users"
  fi
  if [[ -n "$why" ]]; then
    echo "run: $folder: $why" >&2
    exit 1
  fi
}
private_folder "$ZT_PLATFORM_ROOT"
for folder in log run; do
  private_folder "$ZT_PLATFORM_ROOT/$folder"
  chmod 700 "$ZT_PLATFORM_ROOT/$folder"
done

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
  # The virtual display takes only clients that show its key: a random one in a file for this
  # user alone, which the panel and the VNC server are given. The entry names no display, as
  # the number Xvfb picks is known only once it runs.
  command -v xauth >/dev/null 2>&1 || { echo "run: xauth is missing (apt-get install xauth)" >&2; exit 1; }
  export XAUTHORITY="$ZT_PLATFORM_ROOT/run/xauthority"
  rm -f "$XAUTHORITY"
  : >"$XAUTHORITY"
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # Family "any", no address, no display number, "MIT-MAGIC-COOKIE-1", the key.
  echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" | xauth -q -f "$XAUTHORITY" nmerge -
  display_file=$(mktemp)
  setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 500); do [[ -s "$display_file" ]] && break; sleep 0.02; done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  export ZT_PRESENT_PNG="$ZT_PLATFORM_ROOT/run/zt1cpl.png"
  echo "run: no display; the panel runs on the virtual display $DISPLAY, for this user's programs only (its key: $XAUTHORITY)"
  echo "run: a picture of its window, refreshed on every change: $ZT_PRESENT_PNG"
  echo "run: while the window is hidden (File > Hide Window on Startup, or its close button) the picture waits;" \
    "DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY $panel_program shows the window"
  if command -v x11vnc >/dev/null 2>&1; then
    # The live view asks for a password, new for each run and kept for this user alone: as text
    # in vnc.password, and in the VNC server's own form (which a viewer's -passwd option takes
    # too) in vnc.passwd. It goes to x11vnc on its input, never on a command line.
    password_file="$ZT_PLATFORM_ROOT/run/vnc.password"
    rfbauth_file="$ZT_PLATFORM_ROOT/run/vnc.passwd"
    rm -f "$password_file" "$rfbauth_file"
    password=$(head -c 512 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
    password=${password:0:8}
    printf '%s\n' "$password" >"$password_file"
    printf '%s\n%s\ny\n' "$password" "$password" | x11vnc -storepasswd "$rfbauth_file" >/dev/null 2>&1 || true
    if [[ ! -s "$rfbauth_file" ]]; then
      echo "run: x11vnc did not store the live view's password; no live view" >&2
    else
      vnc_output="$ZT_PLATFORM_ROOT/run/x11vnc.out"
      : >"$vnc_output"
      setsid x11vnc -display "$DISPLAY" -localhost -rfbauth "$rfbauth_file" -forever -shared -quiet \
        -autoport 5900 -o "$ZT_PLATFORM_ROOT/log/x11vnc.log" >"$vnc_output" 2>&1 &
      vnc=$!
      # It tells the port it took once it listens.
      port=
      for _ in $(seq 500); do
        port=$(sed -n 's/^PORT=//p' "$vnc_output")
        [[ -z "$port" ]] && kill -0 "$vnc" 2>/dev/null || break
        sleep 0.02
      done
      if [[ -n "$port" ]]; then
        echo "run: live view: a VNC viewer on localhost:$port; the password is in $password_file (for a viewer's -passwd option: $rfbauth_file)"
      else
        echo "run: the VNC server did not start; see $ZT_PLATFORM_ROOT/log/x11vnc.log" >&2
      fi
    fi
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
