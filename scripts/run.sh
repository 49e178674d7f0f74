#!/usr/bin/env bash
# Builds and starts the program. Leading -DNAME=VALUE arguments are CMake options for the build
# (e.g. -DVOXALUNE_API_BASE_URL=http://127.0.0.1:8080); the rest go to the program.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
options=()
while [ $# -gt 0 ] && [[ $1 == -D* ]]; do options+=("$1"); shift; done
"$repo/scripts/build.sh" "${options[@]}"
if [ -x "$build/src/main/voxalune" ]; then
  exec "$build/src/main/voxalune" "$@"
fi
exec "$build/src/cli/voxalune-cli" "$@"
