#!/usr/bin/env bash
# The native tests, headless and desktop alike, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (SANITIZE_BUILD_DIR to change it) and run there:
# the programs they start (the program itself, the driver, the account service) are built the
# same way; the web views' helper processes are WebKit's own programs and run uninstrumented.
# The page tests (vitest, eslint) and the install test run no code of ours and stay out. Only
# what the native tests need is built (SANITIZE_JOBS compilers at once, else one per 3 GiB of
# memory). Extra arguments go to ctest.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$repo/build-asan}
# -O1 -g1: instrumented code at -O2 -g takes gigabytes per compiler; line numbers suffice.
# No vptr check: JavaScriptCore (not instrumented) releases its own shared_ptrs through the
# instrumented copy of libstdc++'s inline code in our binary, whose type check cannot see the
# library's type information and reports its objects as of the wrong type.
flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The C library first among a program's libraries: Oniguruma (the tokenizer's) exports the POSIX
# names regcomp/regexec too, and the sanitizer's regexec hands to the C library's while its regcomp
# hands to the first library that has one, so Mesa's driver configuration, read when GTK or WebKit
# starts OpenGL, would compile a pattern with Oniguruma, run it with the C library and hang.
link="-Wl,--push-state,--no-as-needed $(${CXX:-c++} -print-file-name=libc.so.6) -Wl,--pop-state"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" >/dev/null
# One compiler per 3 GiB of memory at the most: the instrumented test sources are heavy.
memory_gib=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=${SANITIZE_JOBS:-$(( memory_gib / 3 ))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
cmake --build "$build" --target native_tests -j"$jobs"

# Reports from our own code always fail the test; the files below silence only third-party
# libraries' reports, each entry with its reason. Whole allocation stacks (fast_unwind_on_malloc=0:
# the system libraries keep no frame pointers) let an entry name the library function that holds
# the memory, never a frame of ours below it.
supp=$repo/scripts/sanitizers
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest -L '^(headless|desktop)$' --no-tests=error --output-on-failure \
  -j"${CTEST_PARALLEL_LEVEL:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}" "$@"
