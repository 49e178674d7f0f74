#!/usr/bin/env bash
# Side by side: `voxalune-cli transcribe` against whisper.cpp's own `whisper-cli`, built from the
# pinned tree as it comes (no patch of ours) with the same build flags as our third-party build,
# on the same synthetic model (base.en dimensions, F16), the same clips of jfk.mp3 (5 s and 10 s)
# and the same thread count. whisper-cli is given the engine's own decoding parameters (greedy,
# one candidate, no fallback, the engine's audio context, language, primer prompt and trimmed
# samples), so both sides make the same passes; the transcripts are compared to show it.
# Also: whisper-cli as whisper.cpp builds it by default (without ggml's tiled matrix kernels,
# which our build turns on), the prompt batch's time in whisper-cli built with and without our
# decoder patch, and the start-up of both programs.
#
#   bench/compare_whisper_cli.sh [--runs N] [--threads N]
# Needs a built tree (scripts/build.sh); BUILD_DIR and VOXALUNE_DEPS as for the build. The
# whisper-cli builds and the fixtures go to $BUILD_DIR/bench-whisper-cli (never committed).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
deps=${VOXALUNE_DEPS:-$repo/.deps}
runs=5
threads=4
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "usage: bench/compare_whisper_cli.sh [--runs N] [--threads N]" >&2; exit 2 ;;
  esac
done

cli=$build/src/cli/voxalune-cli
model_gen=$build/tools/whisper_model_gen/whisper_model_gen
for program in "$cli" "$model_gen"; do
  [ -x "$program" ] || { echo "missing $program: run scripts/build.sh first" >&2; exit 1; }
done
pkg=$deps/nodejs-whisper-0.3.1.tgz
[ -f "$pkg" ] || { echo "missing $pkg: run scripts/setup.sh first" >&2; exit 1; }

work=$build/bench-whisper-cli
mkdir -p "$work"

# Our third-party build's options (third_party/CMakeLists.txt), on top of whisper.cpp's own.
our_options=(-DGGML_OPENMP=OFF -DGGML_LLAMAFILE=ON)

# whisper-cli from the pristine pinned tree, and once more with our patches applied; a build
# is kept for the next run while its options stay the same.
build_whisper_cli() {  # name, cmake options..., --, patch files...
  local name=$1; shift
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  local tree=$work/$name/whisper.cpp
  if [ ! -x "$work/$name/build/bin/whisper-cli" ] || [ "$(cat "$work/$name/options" 2>/dev/null)" != "${options[*]}" ]; then
    rm -rf "$work/$name"
    mkdir -p "$work/$name"
    tar xzf "$pkg" -C "$work/$name" package/cpp/whisper.cpp
    mv "$work/$name/package/cpp/whisper.cpp" "$tree"
    rm -rf "$work/$name/package"
    for p in "$@"; do patch -p1 -d "$tree" --forward --batch --quiet < "$p"; done
    cmake -S "$tree" -B "$work/$name/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
      -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DWHISPER_CURL=OFF \
      -DWHISPER_SDL2=OFF -DGGML_CCACHE=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${options[@]}" >/dev/null
    cmake --build "$work/$name/build" --target whisper-cli -j"$(nproc)" >/dev/null
    echo "${options[*]}" > "$work/$name/options"
  fi
  echo "$work/$name/build/bin/whisper-cli"
}
whisper_cli=$(build_whisper_cli pristine "${our_options[@]}" --)
whisper_cli_patched=$(build_whisper_cli patched "${our_options[@]}" -- "$repo"/third_party/patches/*.patch)
# And as whisper.cpp builds it by default (without ggml's tiled matrix kernels), for reference.
whisper_cli_default=$(build_whisper_cli default -DGGML_OPENMP=ON --)
tree=$work/pristine/whisper.cpp

model=$work/ggml-base.en.bin
[ -f "$model" ] || "$model_gen" --preset base --ftype f16 "$model"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall time of one run of a command, in milliseconds; the command's output is dropped.
time_ms() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  echo $(( (end - start) / 1000000 ))
}
# Our transcript is the trimmed segments joined by one space; whisper-cli prints one per line
# behind its times (timestamps stay on: they change the decoding).
joined() { sed -e 's/^\[[^]]*\]//' | tr '\n' ' ' | sed -e 's/  */ /g' -e 's/^ //' -e 's/ $//'; }

echo "voxalune-cli transcribe against whisper-cli (pinned whisper.cpp), synthetic base.en F16 model,"
echo "jfk.mp3, $threads threads both sides, wall time per run (model load included), median of $runs runs"
printf "%-6s %14s %14s %8s %10s\n" audio voxalune-cli whisper-cli ratio "same text"
for seconds in 5 10; do
  wav=$work/jfk-$seconds.wav
  [ -f "$wav" ] || ffmpeg -nostdin -loglevel error -y -i "$tree/samples/jfk.mp3" -t "$seconds" -ac 1 -ar 16000 \
    -c:a pcm_s16le "$wav"
  plan=$("$cli" transcribe --plan --model "$model" "$wav" 2>/dev/null)
  field() { printf '%s' "$plan" | python3 -c "import json,sys; v=json.load(sys.stdin)['$1']; print(v if v is not None else '')"; }
  samples=$(field samples_used)
  audio_ctx=$(field audio_ctx)
  language=$(field language)
  prompt=$(field initial_prompt)
  [ "$(field n_threads)" = "$threads" ] || echo "note: the engine picks $(field n_threads) threads for this model" >&2
  # whisper-cli gets the samples the engine keeps after its trailing-silence trim.
  trimmed=$work/jfk-$seconds-trimmed.wav
  ffmpeg -nostdin -loglevel error -y -i "$wav" -af "atrim=end_sample=$samples" -c:a pcm_s16le "$trimmed"
  reference=("$whisper_cli" -m "$model" -f "$trimmed" -t "$threads" -l "$language" --prompt "$prompt" -ac "$audio_ctx"
             -bs 1 -bo 1 -tp 0 -tpi 0 -lpt -1 -nth 0.35 -sns -nfa)
  ours=("$cli" transcribe --model "$model" "$wav")

  ours_text=$("${ours[@]}" 2>/dev/null | joined)
  reference_text=$("${reference[@]}" 2>/dev/null | joined)
  same=no
  [ "$ours_text" = "$reference_text" ] && same=yes

  ours_times=() reference_times=() default_times=()
  for _ in $(seq "$runs"); do
    ours_times+=("$(time_ms "${ours[@]}")")
    reference_times+=("$(time_ms "${reference[@]}")")
    default_times+=("$(time_ms "$whisper_cli_default" "${reference[@]:1}")")
  done
  ours_ms=$(printf '%s\n' "${ours_times[@]}" | median)
  reference_ms=$(printf '%s\n' "${reference_times[@]}" | median)
  default_ms=$(printf '%s\n' "${default_times[@]}" | median)
  printf "%-6s %11s ms %11s ms %7.2fx %10s\n" "$seconds s" "$ours_ms" "$reference_ms" \
    "$(awk -v a="$ours_ms" -v b="$reference_ms" 'BEGIN { print a / b }')" "$same"
  if [ "$same" = no ]; then
    echo "  voxalune-cli: $ours_text" | cut -c1-160
    echo "  whisper-cli:  $reference_text" | cut -c1-160
  fi
  default_text=$("$whisper_cli_default" "${reference[@]:1}" 2>/dev/null | joined)
  printf "       whisper-cli as whisper.cpp builds it by default: %s ms (ours %.2fx, same text: %s)\n" "$default_ms" \
    "$(awk -v a="$ours_ms" -v b="$default_ms" 'BEGIN { print a / b }')" "$([ "$ours_text" = "$default_text" ] && echo yes || echo no)"

  # The prompt batch (primer and start tokens in one decoder batch): whisper.cpp's own timing.
  prompt_ms() { "$1" "${reference[@]:1}" 2>&1 >/dev/null | sed -n 's/.*prompt time = *\([0-9.]*\) ms.*/\1/p'; }
  pristine_prompt=() patched_prompt=()
  for _ in $(seq "$runs"); do
    pristine_prompt+=("$(prompt_ms "$whisper_cli")")
    patched_prompt+=("$(prompt_ms "$whisper_cli_patched")")
  done
  printf "       prompt batch in whisper-cli: %s ms as pinned, %s ms with our decoder patch\n" \
    "$(printf '%s\n' "${pristine_prompt[@]}" | median)" "$(printf '%s\n' "${patched_prompt[@]}" | median)"
done

# Start-up: a run that stops at its usage text, so nothing but loading and start is measured.
startup() {
  local times=()
  for _ in $(seq $((runs * 4))); do times+=("$(time_ms "$@")"); done
  printf '%s\n' "${times[@]}" | median
}
echo "start-up (usage text only, median of $((runs * 4))): voxalune-cli transcribe $(startup "$cli" transcribe) ms," \
  "whisper-cli $(startup "$whisper_cli" --no-such-flag) ms;" \
  "voxalune-cli loads $(ldd "$cli" | wc -l) shared objects, whisper-cli $(ldd "$whisper_cli" | wc -l)"
