#!/usr/bin/env bash
# A transcription (5 s of jfk.mp3, synthetic base.en model) and a rewrite (50 words, SmolLM2-135M
# dimensions) on the machine as it is, then with a CPU hog on every core (stress-ng --cpu), and
# how much slower the hog makes them. With --against, a second build's benchmark programs take
# turns with this build's in every phase, so that both see the same load; the load average is
# printed with each phase.
#
#   bench/busy_machine.sh [--rounds N] [--reps N] [--against OTHER_BENCH_DIR] [--hog-only|--quiet-only]
#                         [--only transcribe|rewrite]
# Needs a built tree (bench_transcribe and bench_rewrite in $BUILD_DIR/bench) and stress-ng. A
# bench directory holds the two programs, e.g. a copy of build/bench kept from an older build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
rounds=3
reps=3
phases=(quiet hog)
tasks=(transcribe rewrite)
dirs=("$build/bench")
names=(this)
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --against) dirs+=("$(cd "$2" && pwd)"); names+=(other); shift 2 ;;
    --hog-only) phases=(hog); shift ;;
    --quiet-only) phases=(quiet); shift ;;
    --only) tasks=("$2"); shift 2 ;;
    *) echo "usage: bench/busy_machine.sh [--rounds N] [--reps N] [--against OTHER_BENCH_DIR] [--hog-only|--quiet-only]" \
            "[--only transcribe|rewrite]" >&2
       exit 2 ;;
  esac
done
for dir in "${dirs[@]}"; do
  for program in bench_transcribe bench_rewrite; do
    [ -x "$dir/$program" ] || { echo "missing $dir/$program: run scripts/build.sh first" >&2; exit 1; }
  done
done
command -v stress-ng >/dev/null || { echo "stress-ng is needed (apt-get install stress-ng)" >&2; exit 1; }

hog=""
stop_hog() {
  if [ -n "$hog" ]; then
    kill "$hog" 2>/dev/null || true
    wait "$hog" 2>/dev/null || true
    hog=""
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Results: one file per build, phase and task, a line "seconds cpu-seconds" per round.
results=$(mktemp -d)
trap 'stop_hog; rm -rf "$results"' EXIT
for phase in "${phases[@]}"; do
  if [ "$phase" = hog ]; then
    stress-ng --cpu "$(nproc)" --quiet &
    hog=$!
    sleep 2
  fi
  echo "$phase: load average $(load) at the start"
  for round in $(seq "$rounds"); do
    for i in "${!dirs[@]}"; do
      # Alternate which build goes first.
      k=$(( (i + round) % ${#dirs[@]} ))
      dir=${dirs[$k]} name=${names[$k]}
      for task in "${tasks[@]}"; do
        if [ "$task" = transcribe ]; then
          "$dir/bench_transcribe" --engine-only --seconds 5 --runs "$reps" |
            sed -n 's/^engine 5 s: \([0-9.]*\) s .*, \([0-9.]*\) s of CPU.*/\1 \2/p' >> "$results/$name-$phase-$task"
        else
          "$dir/bench_rewrite" --engine-only --words 50 --reps "$reps" |
            sed -n 's/^engine 50 words: \([0-9.]*\) s .*, \([0-9.]*\) s of CPU.*/\1 \2/p' >> "$results/$name-$phase-$task"
        fi
      done
    done
  done
  echo "$phase: load average $(load) at the end"
  stop_hog
done

echo
echo "medians of $rounds rounds (each the median of $reps calls), wall seconds and CPU seconds per call"
printf "%-6s %-11s" build task
for phase in "${phases[@]}"; do printf " %14s %8s" "$phase wall" cpu; done
[ ${#phases[@]} -eq 2 ] && printf " %10s" "hog/quiet"
echo
for k in "${!dirs[@]}"; do
  name=${names[$k]}
  for task in "${tasks[@]}"; do
    printf "%-6s %-11s" "$name" "$task"
    walls=()
    for phase in "${phases[@]}"; do
      file=$results/$name-$phase-$task
      wall=$(cut -d' ' -f1 "$file" | median)
      cpu=$(cut -d' ' -f2 "$file" | median)
      walls+=("$wall")
      printf " %12.3f s %6.2f s" "$wall" "$cpu"
    done
    [ ${#phases[@]} -eq 2 ] && printf " %9.2fx" "$(awk -v a="${walls[1]}" -v b="${walls[0]}" 'BEGIN { print a / b }')"
    echo
  done
done
for k in "${!dirs[@]}"; do echo "${names[$k]}: ${dirs[$k]}"; done
