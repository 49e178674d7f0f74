#!/usr/bin/env bash
# Idle footprint: the running program (its main process and every process it started: WebKit's
# web and network processes) against a plain WebKitGTK window on a blank page, each alone on its
# own Xvfb display and D-Bus session, left alone for half a minute (the pages' start-up work,
# garbage collection included, is over by then) and then watched for a minute:
# CPU time, context switches (wake-ups) of all threads, those of the main thread, and the
# resident memory of the whole process tree at the end.
#
#   bench/idle.sh [--seconds N] [--settle N]
# Needs a built tree (scripts/build.sh) and perf (the scheduler's trace); BUILD_DIR as for the build. Memory pressure on the
# machine makes WebKit poll and notify every process each second: measure on a quiet machine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
seconds=60
settle=30
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --measure) measure=1; shift; break ;;
    *) echo "usage: bench/idle.sh [--seconds N] [--settle N]" >&2; exit 2 ;;
  esac
done

# Inside one session: start the program, wait, and print "cpu_ms switches main_switches rss_mib".
if [ "${measure:-}" = 1 ]; then
  TMPDIR_IDLE=$(mktemp -d)
  trap 'rm -rf "$TMPDIR_IDLE"' EXIT
  "$@" >/dev/null 2>&1 &
  root=$!
  sleep "$settle"
  tree() {  # the root and all its descendants
    local pids=("$root") i=0
    while [ $i -lt ${#pids[@]} ]; do
      for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
      i=$((i + 1))
    done
    echo "${pids[@]}"
  }
  ticks() {
    local total=0 pid
    for pid in $(tree); do
      read -r -a stat < /proc/"$pid"/stat || continue
      total=$((total + stat[13] + stat[14]))
    done
    echo "$total"
  }
  # Wake-ups: every switch away from one of the tree's threads, those that start and end within
  # the minute included (WebKit's garbage-collector helpers do), counted from the scheduler's
  # own trace; the main thread's are those whose thread id is the root's.
  pids=$(tree)
  t0=$(ticks)
  perf record -q -a -e sched:sched_switch -o "$TMPDIR_IDLE/switches" -- sleep "$seconds" 2>/dev/null
  t1=$(ticks)
  read -r s m < <(perf script -i "$TMPDIR_IDLE/switches" -F pid,tid 2>/dev/null | awk -v pids="$pids" -v main="$root" '
    BEGIN { n = split(pids, list, " "); for (i = 1; i <= n; ++i) ours[list[i]] = 1 }
    { split($1, id, "/"); if (id[1] in ours) { s++; if (id[2] == main) m++ } }
    END { print s + 0, m + 0 }')
  # Resident memory of the tree: the plain sum of each process's, and the proportional one
  # (shared pages divided among the processes that map them).
  rss=0 pss=0
  for pid in $(tree); do
    rss=$((rss + $(awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status 2>/dev/null || echo 0)))
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)))
  done
  echo "$(( (t1 - t0) * 1000 / $(getconf CLK_TCK) )) $s $m $((rss / 1024)) $((pss / 1024)) $(tree | wc -w)"
  kill "$root" 2>/dev/null || true
  wait "$root" 2>/dev/null || true
  exit 0
fi

work=$(mktemp -d /tmp/voxalune-idle-XXXXXX)
trap 'rm -rf "$work"' EXIT
blank=$work/blank_webview
gcc -O2 -o "$blank" "$repo/bench/idle/blank_webview.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

# One program in a fresh session: its own display, bus, home and runtime folders.
session() {
  local name=$1; shift
  mkdir -p "$work/$name/home" "$work/$name/runtime"
  chmod 700 "$work/$name/runtime"
  HOME=$work/$name/home XDG_CONFIG_HOME=$work/$name/home/.config XDG_DATA_HOME=$work/$name/home/.local/share \
    XDG_CACHE_HOME=$work/$name/home/.cache XDG_RUNTIME_DIR=$work/$name/runtime NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    "$0" --seconds "$seconds" --settle "$settle" --measure "$@" 2>/dev/null | tail -1
}

# Both run at the same time, so that the machine's state (load, memory pressure, to which
# WebKit reacts) is the same for both. VOXALUNE_PROGRAM measures another build of the program.
program=${VOXALUNE_PROGRAM:-$build/src/main/voxalune}
session blank "$blank" > "$work/blank.txt" &
session voxalune "$program" > "$work/voxalune.txt"
wait
read -r cpu_b sw_b main_b rss_b pss_b n_b < "$work/blank.txt"
read -r cpu_v sw_v main_v rss_v pss_v n_v < "$work/voxalune.txt"

echo "idle for $seconds s after $settle s of settling; processes: the program and all it started"
row() { printf "%-22s %8s %10s %12s %9s %9s %10s\n" "$@"; }
row program "CPU ms" wake-ups "main thread" "RSS MiB" "PSS MiB" processes
row "plain WebKitGTK window" "$cpu_b" "$sw_b" "$main_b" "$rss_b" "$pss_b" "$n_b"
row voxalune "$cpu_v" "$sw_v" "$main_v" "$rss_v" "$pss_v" "$n_v"
awk -v a="$cpu_v" -v b="$cpu_b" -v c="$sw_v" -v d="$sw_b" \
  'BEGIN { printf "ratio: CPU %.2fx, wake-ups %.2fx\n", (b ? a / b : 0), (d ? c / d : 0) }'
