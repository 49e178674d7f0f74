#!/usr/bin/env bash
# The first frames of a start: the program started on a fresh display and D-Bus session,
# without and with a compositing manager (and then with a window manager too); when its main
# window is first mapped, first seen (the screen where it is placed changes) and first painted
# (it shows something other than an empty, light window), counted from the start, median of N
# starts. "empty" is how long the user saw the window before its page: painted - seen.
#
#   bench/first_frame.sh [--runs N]
# Needs a built tree (scripts/build.sh); BUILD_DIR as for the build. VOXALUNE_PROGRAM measures
# another build of the program.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
runs=7
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/first_frame.sh [--runs N]" >&2; exit 2 ;;
  esac
done
program=${VOXALUNE_PROGRAM:-$build/src/main/voxalune}
work=$(mktemp -d /tmp/voxalune-first-frame-XXXXXX)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/watch" "$repo/bench/first_frame/watch.c" -lX11

# One start: "mapped seen painted" in ms, or nothing when the display did not come up.
start() {  # desktop: plain, composited or openbox
  local fd display xvfb home result
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 -u "$fd" display || { kill "$xvfb"; return; }
  exec {fd}<&-
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  result=$(DISPLAY=:$display HOME=$home XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 COMPOSITOR=$1 \
    WATCH="$work/watch" PROGRAM="$program" dbus-run-session -- bash -c '
      # Given time to take over the screen and paint its background (not measured).
      if [ "$COMPOSITOR" != plain ]; then xcompmgr >/dev/null 2>&1 & compositor=$!; fi
      if [ "$COMPOSITOR" = openbox ]; then openbox >/dev/null 2>&1 & manager=$!; fi
      [ "$COMPOSITOR" = plain ] || sleep 1
      "$WATCH" Voxalune 10000 & watcher=$!
      "$PROGRAM" >/dev/null 2>&1 & program=$!
      wait "$watcher"
      kill "$program" ${compositor:-} ${manager:-} 2>/dev/null; wait "$program" 2>/dev/null || true' 2>/dev/null | tail -1)
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
  rm -rf "$home"
  echo "$result"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR ? ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) : "-" }'; }

echo "first frames of a start, ms from the start, median of $runs starts"
printf "%-26s %8s %8s %8s %8s\n" screen mapped seen painted empty
for desktop in plain composited openbox; do
  : > "$work/results"
  for _ in $(seq "$runs"); do
    line=$(start "$desktop")
    [ -n "$line" ] && echo "$line" >> "$work/results"
  done
  column() { awk -v c="$1" '$c >= 0 { print $c }' "$work/results" | median; }
  empty=$(awk '$2 >= 0 && $3 >= 0 { print $3 - $2 }' "$work/results" | median)
  case $desktop in
    plain) label="no compositing manager" ;;
    composited) label="xcompmgr" ;;
    openbox) label="xcompmgr and openbox" ;;
  esac
  printf "%-26s %8s %8s %8s %8s\n" "$label" "$(column 1)" "$(column 2)" "$(column 3)" "$empty"
done
