#!/usr/bin/env bash
# Set-up, then configure and build into build/ (BUILD_DIR to change it). Arguments are CMake
# options for the configure step, e.g. scripts/build.sh -DVOXALUNE_API_BASE_URL=http://127.0.0.1:8080
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
