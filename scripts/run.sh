#!/usr/bin/env bash
# Builds and starts the program. Arguments go to it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/build.sh"
if [ -x "$build/src/main/voxalune" ]; then
  exec "$build/src/main/voxalune" "$@"
fi
exec "$build/src/cli/voxalune-cli" "$@"
