#!/usr/bin/env bash
# Builds everything and runs every test (CTest: native, desktop and page tests alike); without
# arguments, then the native tests once more under the sanitizers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
# The whole run (no ctest arguments) says so when a failed build leaves out the sanitizer run.
[ $# -ne 0 ] || trap 'echo "test.sh: the build failed; the sanitizer run is skipped." >&2' ERR
"$repo/scripts/build.sh"
trap - ERR
cd "$build"
status=0
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}" "$@" || status=$?
# The whole run (no ctest arguments): the native tests again under the sanitizers, once the
# main run has passed.
if [ $# -eq 0 ]; then
  if [ "$status" -ne 0 ]; then
    echo "test.sh: the main run failed (ctest exit status $status); the sanitizer run is skipped." >&2
    exit "$status"
  fi
  "$repo/scripts/sanitize.sh"
fi
exit "$status"
