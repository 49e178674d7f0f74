#!/usr/bin/env bash
# Builds and starts the program. Leading -DNAME=VALUE arguments are CMake options for the build
# (e.g. -DVOXALUNE_API_BASE_URL=https://accounts.example.com); the rest go to the program.
# When the build's account service is a loopback address (the default, http://127.0.0.1:8790)
# and nothing answers there, the local account service is started first, in the background,
# with its database and avatars under the user's data directory.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
options=()
while [ $# -gt 0 ] && [[ $1 == -D* ]]; do options+=("$1"); shift; done
"$repo/scripts/build.sh" "${options[@]}"

api_base=$(sed -n 's/^VOXALUNE_API_BASE_URL:STRING=//p' "$build/CMakeCache.txt")
if [[ "$api_base" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  port=${BASH_REMATCH[2]}
  answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
  if ! answers; then
    data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/com.voxalune.app/account-service"
    mkdir -p "$data_dir"
    echo "starting the local account service on $api_base (data: $data_dir)"
    setsid "$build/src/account_server/voxalune-account-service" --port "$port" --data-dir "$data_dir" \
      >>"$data_dir/service.log" 2>&1 </dev/null &
    for _ in $(seq 100); do
      answers && break
      sleep 0.1
    done
    answers || { echo "the local account service did not start; see $data_dir/service.log" >&2; exit 1; }
  fi
fi

if [ -x "$build/src/main/voxalune" ]; then
  exec "$build/src/main/voxalune" "$@"
fi
exec "$build/src/cli/voxalune-cli" "$@"
