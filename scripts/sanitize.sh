#!/usr/bin/env bash
# The native tests that need no desktop, built with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (SANITIZE_BUILD_DIR to change it) and run there. Only what those tests need
# is built (SANITIZE_JOBS compilers at once, else one per 3 GiB of memory). Extra arguments go
# to ctest.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$repo/build-asan}
# -O1 -g1: instrumented code at -O2 -g takes gigabytes per compiler; line numbers suffice.
flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# One compiler per 3 GiB of memory at the most: the instrumented test sources are heavy.
memory_gib=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=${SANITIZE_JOBS:-$(( memory_gib / 3 ))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
cmake --build "$build" --target headless_tests -j"$jobs"

supp=$repo/scripts/sanitizers
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest -L headless --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" "$@"
