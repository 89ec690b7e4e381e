#!/bin/sh
# Runs the renderer's Wayland tests inside cage. The test binary reports through a result file,
# which must show the tests run and passed.
set -eu
test_binary="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sh "$(dirname "$0")/../../support/in_wayland.sh" cage "$work" \
    "$test_binary" --gtest_filter='WaylandTest.*' --gtest_output="xml:$work/result.xml"
cat "$work/compositor.txt"
if [ ! -f "$work/result.xml" ]; then
    echo "the tests did not run under cage" >&2
    exit 1
fi
if ! grep -q 'tests="1" failures="0" disabled="0" skipped="0" errors="0"' "$work/result.xml"; then
    echo "the Wayland tests failed or were skipped" >&2
    exit 1
fi
