#!/usr/bin/env bash
# Set-up, then configure and build into build/ (BUILD_DIR to change it).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)"
