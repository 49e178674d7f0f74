#!/usr/bin/env bash
# Builds everything and runs every test (CTest: native, desktop and page tests alike); without
# arguments, then the tests that need no desktop under the sanitizers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}" "$@"
# The whole run (no ctest arguments): the headless tests again under the sanitizers.
if [ $# -eq 0 ]; then
  "$repo/scripts/sanitize.sh"
fi
