#!/usr/bin/env bash
# Runs a command as on a desktop: its own D-Bus session bus, its own Xvfb display,
# and a private HOME and XDG directories, all gone when it ends.
set -euo pipefail
scratch=$(mktemp -d /tmp/voxalune-desktop.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/runtime" "$scratch/config" "$scratch/cache"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
       XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" NO_AT_BRIDGE=1 \
       GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# During test discovery (the binary only lists its tests) no display is needed.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
