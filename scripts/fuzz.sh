#!/usr/bin/env bash
# Runs one fuzz target for a while: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a name of tests/fuzz/ (settings, history, kv_store, accelerator, deep_link,
# page_path, cleanup, tokenizer, tokenizer_file, speech_model, gguf, avatar_header). Builds
# with clang and libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (FUZZ_BUILD_DIR to change it); new inputs go to build-fuzz/corpus/TARGET, the committed seeds stay as they are.
# Crashing inputs are written into the working directory as crash-*.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
seeds=$repo/tests/fuzz/corpus/$target
[ -d "$seeds" ] || { echo "no fuzz target '$target' (no $seeds)" >&2; exit 2; }
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}

# clang with libFuzzer and the sanitizer run-times; the project's C++23 needs clang 16 or newer.
if ! command -v clang++-19 >/dev/null 2>&1 || ! dpkg-query -W -f='${Status}' libclang-rt-19-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends clang-19 libclang-rt-19-dev >/dev/null
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The pinned libraries were built by g++ against GCC's OpenMP run-time: clang links that one too.
gomp=$(g++ -print-file-name=libgomp.so)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DOpenMP_C_FLAGS=-fopenmp=libgomp -DOpenMP_CXX_FLAGS=-fopenmp=libgomp \
    -DOpenMP_C_LIB_NAMES=gomp -DOpenMP_CXX_LIB_NAMES=gomp -DOpenMP_gomp_LIBRARY="$gomp" >/dev/null
fi
cmake --build "$build" --target "fuzz_$target" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

work=$build/corpus/$target
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/tests/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "$@" "$work" "$seeds"
