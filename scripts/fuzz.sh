#!/usr/bin/env bash
# A fuzzing campaign: builds every fuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# each for a while over a copy of its corpus, and merges what it found that covers new code back
# into the corpus in the repository (kept minimal). CI runs each fuzzer only briefly.
#   scripts/fuzz.sh [SECONDS_PER_FUZZER] [NAME ...]     default: 600 seconds, every fuzzer
# A finding stops the script with the fuzzer's report; the crashing input is left in build/fuzz-runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-600}"
shift || true
bash "$root/scripts/setup.sh"
folder="$build_root/sanitize"
CC=clang-14 CXX=clang++-14 configure "$folder" -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON \
    -DTARNWICK_BENCH=OFF
cmake --build "$folder" --target unit_tests
runs="$build_root/fuzz-runs"
mkdir -p "$runs"

while IFS=$'\t' read -r name program corpus; do
    [ -n "$name" ] || continue
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
        continue
    fi
    work="$runs/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    cp -r "$corpus/." "$work/corpus/"
    echo "fuzz: $name for $seconds s" >&2
    (cd "$work" && "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 corpus) 2>"$work/log" || {
        tail -n 60 "$work/log" >&2
        echo "fuzz: $name found a fault; see $work" >&2
        exit 1
    }
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/log" >&2 || true
    # Only inputs that add coverage beyond the corpus in the repository go back into it.
    "$program" -merge=1 "$corpus" "$work/corpus" 2>>"$work/log" >/dev/null
done <"$folder/fuzzers.tsv"
