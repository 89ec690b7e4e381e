#!/usr/bin/env bash
# Installs what is missing, builds, and runs tarnwick with the given Vorn modules:
#   scripts/run.sh [VORN.wasm ...]
# Set-up and build output goes to build/run.log (shown on failure); the program's standard output,
# standard error and exit status pass through unchanged. Without a configured OpenXR runtime the
# simulated headset serves; without a display, a virtual one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$build_root"
log="$build_root/run.log"
release="$build_root/release"
if ! { bash "$root/scripts/setup.sh" && build "$release"; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

# The demo Vorn (target vorn_demo) is to be started here when no Vorn is named, once it is part of
# the build: build it with the rest and set the arguments to its module when "$#" is 0.

start_virtual_display_if_none
use_simulated_headset_if_none "$release"
set +e
"$release/tarnwick_bin/tarnwick" "$@"
exit $?
