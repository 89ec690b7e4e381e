#!/usr/bin/env bash
# Installs what is missing, builds, and runs tarnwick with the given Vorn modules, or with the demo
# Vorn when none is named:
#   scripts/run.sh [VORN.wasm ...]
# Set-up and build output goes to build/run.log (shown on failure); the program's standard output,
# standard error and exit status pass through unchanged. Without a configured OpenXR runtime the
# simulated headset serves; without a display, a virtual one, and since nobody sees that one, a
# screenshot of the window is saved a few seconds into the run (its path goes to standard error).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$build_root"
log="$build_root/run.log"
release="$build_root/release"
# Only the program, the simulated headset and the demo Vorn: tests and benchmarks are built by
# their own commands.
if ! { bash "$root/scripts/setup.sh" && configure "$release" &&
    cmake --build "$release" --target program; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

if [ "$#" -eq 0 ]; then
    set -- "$release/guest/examples/demo.wasm"
fi

start_virtual_display_if_none
use_simulated_headset_if_none "$release"
screenshot_pid=
if [ -n "${virtual_display_pid:-}" ]; then
    screenshot="$build_root/run-screenshot.png"
    rm -f "$screenshot"
    save_screenshot_later "$screenshot" 5 &
    screenshot_pid=$!
fi
# The program runs in the foreground, so that an interrupt from the terminal reaches it.
set +e
"$release/tarnwick_bin/tarnwick" "$@"
status=$?
if [ -n "$screenshot_pid" ]; then
    kill "$screenshot_pid" 2>/dev/null
    wait "$screenshot_pid" 2>/dev/null
fi
exit $status
