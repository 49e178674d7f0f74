#!/usr/bin/env bash
# Builds everything and runs every test (CTest: native, desktop and page tests alike); without
# arguments, then the native tests once more under the sanitizers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
# The whole run (no ctest arguments) says so when a failure here leaves out the sanitizer run.
[ $# -ne 0 ] || trap 'echo "scripts/test.sh: the main run failed; the sanitizer run (scripts/sanitize.sh) is skipped" >&2' ERR
"$repo/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}" "$@"
if [ $# -eq 0 ]; then
  trap - ERR
  "$repo/scripts/sanitize.sh"
fi
