#!/usr/bin/env bash
# Builds everything and runs every test (CTest: native, desktop and page tests alike); without
# arguments, then the tests that need no desktop under the sanitizers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/build.sh"
cd "$build"
status=0
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}" "$@" || status=$?
# The whole run (no ctest arguments): the headless tests again under the sanitizers, once the
# main run has passed.
if [ $# -eq 0 ]; then
  if [ "$status" -ne 0 ]; then
    echo "test.sh: the main run failed (ctest exit status $status); the sanitizer run is skipped." >&2
    exit "$status"
  fi
  "$repo/scripts/sanitize.sh"
fi
exit "$status"
