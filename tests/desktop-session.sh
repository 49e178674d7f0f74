#!/usr/bin/env bash
# Runs a command as on a desktop: its own D-Bus session bus, its own Xvfb display, and a
# private HOME and XDG directories, all gone when it ends.
set -euo pipefail
# During test discovery (the binary only lists its tests) no display is needed.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

scratch=$(mktemp -d /tmp/voxalune-desktop.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # Helper processes of the test (a web view's) may still be writing there for a moment.
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch" 2>/dev/null || true; }
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/runtime" "$scratch/config" "$scratch/cache"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
       XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" NO_AT_BRIDGE=1 \
       GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# The program shows a window whose page has not painted within a limit of its own, against a
# page that never paints. The tests' own waits stretch with the hang scale (four unless
# VOXALUNE_HANG_SCALE says otherwise, tests/support/hang_limit.h); the program's limit stretches
# ten times as far, so that on a busy machine the window is still first shown with its page.
VOXALUNE_FIRST_SHOW_LIMIT_SCALE=$(awk -v s="${VOXALUNE_HANG_SCALE:-}" 'BEGIN { s += 0; print 10 * (s > 0 ? s : 4) }')
export VOXALUNE_FIRST_SHOW_LIMIT_SCALE

# The server picks a free display number itself and writes it to the pipe (no race between
# parallel tests, unlike guessing a free number); the limit only catches a server that hangs.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 120 -u "$display_fd" display_number || { echo "Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
exec {display_fd}<&-
export DISPLAY=":$display_number"

dbus-run-session -- "$@"
