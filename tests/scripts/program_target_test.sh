#!/usr/bin/env bash
# The target that scripts/run.sh builds holds the program, the simulated headset and the demo Vorn,
# and nothing that only the tests or the benchmarks need: a first run must not wait for them.
set -euo pipefail
build="$1"
# What the target names itself, and everything that goes into building it.
direct="$(ninja -C "$build" -t query program | sed -n 's/^    //p')"
inputs="$(ninja -C "$build" -t inputs program)"

status=0
for needed in tarnwick_bin/tarnwick simulated_headset/libsimulated_headset.so guest/examples/vorn_demo; do
    if ! grep -q -x -F "$needed" <<<"$direct"; then
        echo "the program target does not build $needed" >&2
        status=1
    fi
done
extra="$(grep -E '^(tests|bench|fuzz)/|gtest|gmock|benchmark' <<<"$inputs" || true)"
if [ -n "$extra" ]; then
    echo "the program target builds what only tests or benchmarks need:" >&2
    head -n 10 <<<"$extra" >&2
    status=1
fi
exit "$status"
