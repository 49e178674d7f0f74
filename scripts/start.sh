#!/usr/bin/env bash
# Starts the built program (in build/, or BUILD_DIR); the arguments go to the program.
# When the build's account service is a loopback address (the default, http://127.0.0.1:8790)
# and nothing answers there, the local account service is started first, in the background,
# with its database and avatars under the user's data directory; it is stopped again when the
# program ends or fails to start.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}

# The program is an X11 desktop application: without a display GTK would only say "cannot
# open display".
if [ -z "${DISPLAY:-}" ]; then
  echo "Voxalune needs an X11 desktop, and DISPLAY is not set here." >&2
  echo "Run scripts/run.sh from a terminal inside your desktop session (scripts/build.sh builds without one)." >&2
  exit 1
fi
if [[ "$DISPLAY" =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
  echo "Voxalune needs an X11 desktop, and no X server runs on DISPLAY=$DISPLAY." >&2
  exit 1
fi

# The account service this script started, stopped on every way out.
service_pid=
stop_service() {
  [ -n "$service_pid" ] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  rm -f "$data_dir/service.pid"
}
trap stop_service EXIT
trap 'exit 130' INT TERM HUP

api_base=$(sed -n 's/^VOXALUNE_API_BASE_URL:STRING=//p' "$build/CMakeCache.txt")
if [[ "$api_base" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  port=${BASH_REMATCH[2]}
  answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
  if ! answers; then
    data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/com.voxalune.app/account-service"
    mkdir -p "$data_dir"
    setsid "$build/src/account_server/voxalune-account-service" --port "$port" --data-dir "$data_dir" \
      >>"$data_dir/service.log" 2>&1 </dev/null &
    service_pid=$!
    echo "$service_pid" >"$data_dir/service.pid"
    echo "started the local account service on $api_base (data: $data_dir); it stops when Voxalune ends"
    echo "(should it outlive this script: kill \$(cat $data_dir/service.pid))"
    for _ in $(seq 100); do
      answers && break
      sleep 0.1
    done
    answers || { echo "the local account service did not start; see $data_dir/service.log" >&2; exit 1; }
  fi
fi

# Not exec: the service above is stopped once the program ends.
if [ -x "$build/src/main/voxalune" ]; then
  "$build/src/main/voxalune" "$@"
else
  "$build/src/cli/voxalune-cli" "$@"
fi
