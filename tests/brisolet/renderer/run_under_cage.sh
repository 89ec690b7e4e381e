#!/bin/sh
# Runs the renderer's Wayland tests inside cage, a Wayland compositor, with its headless backend.
# cage will not run as root, so a root caller runs it as the unprivileged user nobody. The test
# binary reports through a result file, which must show the tests run and passed.
set -eu
test_binary="$1"
work="$(mktemp -d)"
runtime="$(mktemp -d)"
trap 'rm -rf "$work" "$runtime"' EXIT
chmod 777 "$work"
chmod 700 "$runtime"
run_as=""
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$runtime"
    run_as="runuser -u nobody --"
fi
$run_as env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    SDL_VIDEODRIVER=wayland SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0 \
    XR_RUNTIME_JSON="$XR_RUNTIME_JSON" TEST_TMPDIR="$work" \
    cage -- "$test_binary" --gtest_filter='WaylandTest.*' \
    --gtest_output="xml:$work/result.xml" >"$work/output.txt" 2>&1 || true
cat "$work/output.txt"
if [ ! -f "$work/result.xml" ]; then
    echo "the tests did not run under cage" >&2
    exit 1
fi
if ! grep -q 'tests="1" failures="0" disabled="0" skipped="0" errors="0"' "$work/result.xml"; then
    echo "the Wayland tests failed or were skipped" >&2
    exit 1
fi
