#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Then builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) and runs the unit tests, with leak detection, and the fuzzers
# briefly there.
#   scripts/test.sh            everything
#   scripts/test.sh --fast     the release build's tests only
#   extra arguments after --   go to ctest (for example: -- -R vornlib.codec)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fast=0
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --fast) fast=1 ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

bash "$root/scripts/setup.sh"
jobs="$(nproc)"

# Only what the tests need is built here (scripts/bench.sh and scripts/run.sh build the rest), so
# that the whole run stays well within half an hour on two cores.
release="$build_root/release"
configure "$release"
cmake --build "$release" --target unit_tests
start_virtual_display_if_none
use_simulated_headset_if_none "$release"
ctest --test-dir "$release" --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}"

if [ "$fast" -eq 0 ]; then
    sanitize="$build_root/sanitize"
    # -O1, as the sanitizers advise: reports stay close to the source, and it builds faster.
    CC=clang-14 CXX=clang++-14 configure "$sanitize" \
        -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
    cmake --build "$sanitize" --target unit_tests
    use_simulated_headset_if_none "$sanitize"
    # Leaks are reported too, except those of the few libraries named in the suppression list,
    # which stay loaded to the end of every process so that their frames keep their names. The
    # programs that the end-to-end tests start inherit all of it; the list of suppressions used is
    # not printed, since those tests compare what the program writes to standard error.
    ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1" \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan_suppressions.txt:print_suppressions=0" \
        LD_PRELOAD="$sanitize/tests/sanitizer/libkeep_loaded.so" \
        ctest --test-dir "$sanitize" --output-on-failure --timeout 900 -j "$jobs" -L 'unit|fuzz' \
        "${ctest_args[@]}"
fi
