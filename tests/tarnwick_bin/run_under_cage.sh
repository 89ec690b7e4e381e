#!/bin/sh
# Runs the program with one Vorn inside cage, a Wayland compositor, with its headless backend, and
# checks that it ended with status 0 after drawing frames: the Vorn asks for the views every frame,
# and the window's entry is filled once the window has rendered one.
set -eu
program="$1"
vorn="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The client writes its status down itself.
sh "$(dirname "$0")/../support/in_wayland.sh" cage "$work" \
    sh -c '"$1" "$2" >"$3/out" 2>"$3/err"; echo $? >"$3/status"' sh "$program" "$vorn" "$work"
if [ ! -f "$work/status" ]; then
    cat "$work/compositor.txt"
    echo "the program did not run under cage" >&2
    exit 1
fi
status="$(cat "$work/status")"
if [ "$status" != 0 ]; then
    cat "$work/out" "$work/err"
    echo "the program ended with status $status" >&2
    exit 1
fi
# The last entry of views_per_medium is the window's: null until it has rendered a frame.
if ! grep -q '^views .*"pose".*}\]\]}}}\]$' "$work/out"; then
    cat "$work/out" "$work/err"
    echo "the window drew no frame" >&2
    exit 1
fi
echo "status 0; the window drew $(grep -c '^views .*}\]\]}}}\]$' "$work/out") frames"
