#!/usr/bin/env bash
# `make run`: the driver's host with one simulated Zentrel in the background, the control panel in
# the foreground. Without a display the panel goes to a virtual one (Xvfb), which only this user's
# programs may use: a picture of its window is kept in a file, and a VNC server on 127.0.0.1,
# behind a password, shows it live when x11vnc is installed.
# Ctrl+C, or the panel's Exit, stops both (a zt-kernel that was serving before the run stays).
# One run at a time on a platform root. The registry stays under the platform root.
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

# One run per root: a second one would hand its panel over to the first and end at once, after
# replacing the first run's display key and VNC password. The lock on the run folder is the
# script's own (the programs it starts do not hold it), so it goes when the script ends, however.
exec {run_lock}<"$ZT_PLATFORM_ROOT/run"
if ! flock -n "$run_lock"; then
  echo "run: make run already runs on $ZT_PLATFORM_ROOT; stop it first, or give this one a root of its own (ZT_PLATFORM_ROOT)" >&2
  exit 1
fi
# The last run's picture is not this run's: a new one comes when the window shows.
rm -f -- "$ZT_PLATFORM_ROOT/run/zt1cpl.png"

# The files the script writes are made new for each run, exclusively under a random name beside
# their own, and renamed over it: whatever was at the name, a link included, is replaced and
# never written through.
made_beside() {
  if [[ -d "$1" && ! -L "$1" ]]; then
    echo "run: $1: a folder, not a file" >&2
    exit 1
  fi
  mktemp "$1.XXXXXXXXXX"
}
put_over() { mv -fT -- "$1" "$2"; }
# Makes the file $1 anew, with the variable named $2 set to a descriptor writing to it.
open_fresh() {
  local made fd
  made=$(made_beside "$1")
  exec {fd}>>"$made"
  put_over "$made" "$1"
  printf -v "$2" %s "$fd"
}

# Waits up to $2 seconds for the check $1 to pass while the process $3 runs: status 0 when it
# passed, 1 when the process ended first, 2 when the time ran out.
now_us() { local t=${EPOCHREALTIME//[.,]/}; echo "$((10#$t))"; }
wait_for() {
  local check=$1 pid=$3 deadline=$(($(now_us) + $2 * 1000000))
  until $check; do
    if ! kill -0 "$pid" 2>/dev/null; then
      $check && return 0
      return 1
    fi
    (($(now_us) < deadline)) || return 2
    sleep 0.02
  done
}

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
  echo "run: zt-kernel already serves $ZT_PLATFORM_ROOT; the panel joins it, and zt-kernel stays when the run ends"
else
  kernel_output="$ZT_PLATFORM_ROOT/log/zt-kernel.out"
  kernel_socket="$ZT_PLATFORM_ROOT/run/zt-kernel.sock"
  open_fresh "$kernel_output" kernel_fd
  setsid "$kernel_program" "$@" >&"$kernel_fd" 2>&1 {kernel_fd}>&- {run_lock}<&- &
  kernel=$!
  exec {kernel_fd}>&-
  kernel_listens() { [[ -S "$kernel_socket" ]]; }
  started=0
  wait_for kernel_listens 30 "$kernel" || started=$?
  if ((started == 1)); then
    cat "$kernel_output" >&2
    exit 1
  elif ((started == 2)); then
    echo "run: zt-kernel did not open its socket $kernel_socket within 30 s; its output: $kernel_output" >&2
    exit 1
  fi
  echo "run: zt-kernel serves $ZT_PLATFORM_ROOT (its output: $kernel_output)"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  # The virtual display takes only clients that show its key: a random one in a file for this
  # user alone, which the panel and the VNC server are given. The entry names no display, as
  # the number Xvfb picks is known only once it runs.
  command -v xauth >/dev/null 2>&1 || { echo "run: xauth is missing (apt-get install xauth)" >&2; exit 1; }
  export XAUTHORITY="$ZT_PLATFORM_ROOT/run/xauthority"
  made=$(made_beside "$XAUTHORITY")
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # Family "any", no address, no display number, "MIT-MAGIC-COOKIE-1", the key.
  echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" | xauth -q -f "$made" nmerge -
  put_over "$made" "$XAUTHORITY"
  # Xvfb writes the number it took to the display file once it takes clients; its own output,
  # which says why when it fails, goes to its log.
  xvfb_log="$ZT_PLATFORM_ROOT/log/xvfb.log"
  display_file=$(made_beside "$ZT_PLATFORM_ROOT/run/display")
  open_fresh "$xvfb_log" xvfb_fd
  setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" \
    >&"$xvfb_fd" 2>&1 {xvfb_fd}>&- {run_lock}<&- &
  xvfb=$!
  exec {xvfb_fd}>&-
  display_told() { [[ -s "$display_file" ]]; }
  started=0
  wait_for display_told 30 "$xvfb" || started=$?
  display=$(head -n1 "$display_file")
  rm -f "$display_file"
  if ((started != 0)) || [[ ! "$display" =~ ^[0-9]+$ ]]; then
    if ((started == 2)); then
      echo "run: the virtual display (Xvfb) did not start within 30 s; its output: $xvfb_log" >&2
    else
      # Its reason is its fatal error, after what can be thousands of lines of display numbers
      # tried; without one, its last lines.
      reason=$(sed -n '/^Fatal server error:/,$p' "$xvfb_log")
      [[ -n "$reason" ]] || reason=$(tail -n 3 "$xvfb_log")
      reason=$(sed 's/(EE) \{0,1\}//g' <<<"$reason" | tr -s ' \n' '  ')
      echo "run: the virtual display (Xvfb) did not start: ${reason% } (its output: $xvfb_log)" >&2
    fi
    exit 1
  fi
  export DISPLAY=":$display"
  export ZT_PRESENT_PNG="$ZT_PLATFORM_ROOT/run/zt1cpl.png"
  echo "run: no display; the panel runs on the virtual display $DISPLAY, for this user's programs only (its key: $XAUTHORITY)"
  echo "run: a picture of its window, refreshed on every change: $ZT_PRESENT_PNG"
  echo "run: while the window is hidden (File > Hide Window on Startup, or its close button) the picture waits;" \
    "DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY $panel_program shows the window"
  if command -v x11vnc >/dev/null 2>&1; then
    # Whether the process $1 itself listens on 127.0.0.1:$2, the address the run gives: the
    # listening socket there is one of its descriptors.
    listens_itself() {
      local pid=$1 inode fd hex
      hex=$(printf '%04X' "$2")
      inode=$(awk -v a="0100007F:$hex" -v b="7F000001:$hex" \
        '($2 == a || $2 == b) && $4 == "0A" { print $10; exit }' /proc/net/tcp)
      [[ -n "$inode" ]] || return 1
      for fd in /proc/"$pid"/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" == "socket:[$inode]" ]] && return 0
      done
      return 1
    }
    # The live view asks for a password, new for each run and kept for this user alone: as text
    # in vnc.password, and in the VNC server's own form (which a viewer's -passwd option takes
    # too) in vnc.passwd. It goes to x11vnc on its input, never on a command line.
    password_file="$ZT_PLATFORM_ROOT/run/vnc.password"
    rfbauth_file="$ZT_PLATFORM_ROOT/run/vnc.passwd"
    password=$(head -c 512 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
    password=${password:0:8}
    made=$(made_beside "$password_file")
    printf '%s\n' "$password" >"$made"
    put_over "$made" "$password_file"
    made=$(made_beside "$rfbauth_file")
    printf '%s\n%s\ny\n' "$password" "$password" | x11vnc -storepasswd "$made" >/dev/null 2>&1 || true
    if [[ ! -s "$made" ]]; then
      rm -f -- "$made"
      echo "run: x11vnc did not store the live view's password; no live view" >&2
    else
      put_over "$made" "$rfbauth_file"
      # Its standard output says the port it took; its messages go to its log.
      vnc_output="$ZT_PLATFORM_ROOT/run/x11vnc.out"
      vnc_log="$ZT_PLATFORM_ROOT/log/x11vnc.log"
      open_fresh "$vnc_output" vnc_out_fd
      open_fresh "$vnc_log" vnc_log_fd
      setsid x11vnc -display "$DISPLAY" -localhost -rfbauth "$rfbauth_file" -forever -shared -quiet \
        -autoport 5900 >&"$vnc_out_fd" 2>&"$vnc_log_fd" {vnc_out_fd}>&- {vnc_log_fd}>&- {run_lock}<&- &
      vnc=$!
      exec {vnc_out_fd}>&- {vnc_log_fd}>&-
      port=
      port_told() { port=$(sed -n 's/^PORT=//p' "$vnc_output"); [[ -n "$port" ]]; }
      wait_for port_told 30 "$vnc" || true
      if [[ -z "$port" ]]; then
        echo "run: the VNC server did not start; see $vnc_log" >&2
      elif ! listens_itself "$vnc" "$port"; then
        # Another program holds the port it names: a viewer there would meet that program.
        echo "run: port $port on 127.0.0.1 is not the VNC server's own; no live view (see $vnc_log)" >&2
        kill -TERM "$vnc" 2>/dev/null || true
        wait "$vnc" 2>/dev/null || true
        vnc=
      else
        echo "run: live view: a VNC viewer on 127.0.0.1:$port; the password is in $password_file (for a viewer's -passwd option: $rfbauth_file)"
      fi
    fi
  fi
fi

if [[ -n "$kernel" ]]; then
  echo "run: zt1cpl on $DISPLAY; Ctrl+C stops it and zt-kernel"
else
  echo "run: zt1cpl on $DISPLAY; Ctrl+C stops it, and zt-kernel, which this run did not start, serves on"
fi
# A job started in the background by a script ignores Ctrl+C unless told otherwise: the panel
# takes it as it would in the foreground. The wait is cut short by the script's own traps.
env --default-signal=INT ZT_PRESENT=1 "$panel_program" {run_lock}<&- &
panel=$!
status=
while [[ -z "$status" ]]; do
  interrupted=
  wait "$panel" && code=0 || code=$?
  [[ -n "$interrupted" ]] || status=$code
done
panel=
exit "$status"
