#!/usr/bin/env bash
# The first frames of a start: the program started on a fresh display and D-Bus session,
# without and with a compositing manager (and then with a window manager too); when its main
# window is first mapped, first seen (the screen where it is placed changes) and first painted
# (it shows something other than an empty, light window), counted from the start, median of N
# starts. "empty" is how long the user saw the window before its page: painted - seen.
# Beside it, in the same runs (one start of each in turn), a plain WebKitGTK window of the same
# size that is shown at once with a small dark page (bench/first_frame/plain_window.c), and the
# ratio of each program's painted time to the plain window's.
#
#   bench/first_frame.sh [--runs N] [PROGRAM...]
# Needs a built tree (scripts/build.sh); BUILD_DIR as for the build. Without PROGRAM it measures
# the build's program; several programs (another build kept aside) are measured side by side.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
runs=7
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    -*) echo "usage: bench/first_frame.sh [--runs N] [PROGRAM...]" >&2; exit 2 ;;
    *) break ;;
  esac
done
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("${VOXALUNE_PROGRAM:-$build/src/main/voxalune}")
work=$(mktemp -d /tmp/voxalune-first-frame-XXXXXX)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/watch" "$repo/bench/first_frame/watch.c" -lX11
gcc -O2 -o "$work/plain" "$repo/bench/first_frame/plain_window.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

# One start: "mapped seen painted" in ms, or nothing when the display did not come up.
start() {  # desktop (plain, composited or openbox), program, window title
  local fd display xvfb home result
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 -u "$fd" display || { kill "$xvfb"; return; }
  exec {fd}<&-
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  result=$(DISPLAY=:$display HOME=$home XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 COMPOSITOR=$1 \
    WATCH="$work/watch" PROGRAM="$2" TITLE="$3" dbus-run-session -- bash -c '
      # Given time to take over the screen and paint its background (not measured).
      if [ "$COMPOSITOR" != plain ]; then xcompmgr >/dev/null 2>&1 & compositor=$!; fi
      if [ "$COMPOSITOR" = openbox ]; then openbox >/dev/null 2>&1 & manager=$!; fi
      [ "$COMPOSITOR" = plain ] || sleep 1
      "$WATCH" "$TITLE" 10000 & watcher=$!
      "$PROGRAM" >/dev/null 2>&1 & program=$!
      wait "$watcher"
      kill "$program" ${compositor:-} ${manager:-} 2>/dev/null; wait "$program" 2>/dev/null || true' 2>/dev/null | tail -1)
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
  rm -rf "$home"
  echo "$result"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR ? ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) : "-" }'; }

echo "first frames of a start, ms from the start, median of $runs starts (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
printf "%-26s %-28s %8s %8s %8s %8s %8s\n" screen window mapped seen painted empty ratio
names=(plain)
for p in "${programs[@]}"; do names+=("$p"); done
for desktop in plain composited openbox; do
  for n in "${!names[@]}"; do : > "$work/results.$n"; done
  for _ in $(seq "$runs"); do
    for n in "${!names[@]}"; do
      if [ "$n" = 0 ]; then line=$(start "$desktop" "$work/plain" Plain); else line=$(start "$desktop" "${names[$n]}" Voxalune); fi
      [ -n "$line" ] && echo "$line" >> "$work/results.$n"
    done
  done
  case $desktop in
    plain) label="no compositing manager" ;;
    composited) label="xcompmgr" ;;
    openbox) label="xcompmgr and openbox" ;;
  esac
  column() { awk -v c="$1" '$c >= 0 { print $c }' "$work/results.$2" | median; }
  base=$(column 3 0)
  for n in "${!names[@]}"; do
    empty=$(awk '$2 >= 0 && $3 >= 0 { print $3 - $2 }' "$work/results.$n" | median)
    painted=$(column 3 "$n")
    ratio=$(awk -v a="$painted" -v b="$base" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2fx", a / b; else print "-" }')
    name=${names[$n]}; [ "$n" = 0 ] && name="plain WebKitGTK window"
    [ ${#name} -le 28 ] || name="...${name: -25}"
    printf "%-26s %-28s %8s %8s %8s %8s %8s\n" "$label" "$name" "$(column 1 "$n")" "$(column 2 "$n")" "$painted" "$empty" "$ratio"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
