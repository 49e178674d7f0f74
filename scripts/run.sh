#!/usr/bin/env bash
# Builds and starts the program. Leading -DNAME=VALUE arguments are CMake options for the build
# (e.g. -DVOXALUNE_API_BASE_URL=https://accounts.example.com); the rest go to the program
# (scripts/start.sh says how it is started).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
options=()
while [ $# -gt 0 ] && [[ $1 == -D* ]]; do options+=("$1"); shift; done
"$repo/scripts/build.sh" "${options[@]}"
exec "$repo/scripts/start.sh" "$@"
