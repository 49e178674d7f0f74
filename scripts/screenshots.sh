#!/usr/bin/env bash
# Takes the README's screenshots from the real program: runs the main page's end-to-end tests
# (Xvfb, the local account service, a synthetic speech model), which keep their screenshots in
# the build folder, and copies the chosen ones to docs/screenshots/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -R 'MainPageProgramTest|SettingsProgramTest|AccountTabProgramTest')
mkdir -p "$repo/docs/screenshots"
for shot in setup-choose main-record-result account-overview; do
  cp "$build/screenshots/$shot.png" "$repo/docs/screenshots/$shot.png"
done
echo "screenshots in $repo/docs/screenshots"
