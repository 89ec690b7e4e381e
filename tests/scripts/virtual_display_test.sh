#!/usr/bin/env bash
# The virtual display that the scripts start when there is none: two scripts running at the same
# time get two different working displays, never one already in use, and each server ends with the
# script that started it.
set -euo pipefail
common="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Starts a display the way the scripts do, reports it and keeps it until `release` appears.
hold_display() {
    local name="$1"
    (
        unset DISPLAY WAYLAND_DISPLAY
        source "$common"
        start_virtual_display_if_none
        echo "$DISPLAY $virtual_display_pid" >"$work/$name"
        while [ ! -e "$work/release" ]; do sleep 0.05; done
    ) &
}

# The bounds below are far longer than a busy machine needs: they only matter when the test fails.
wait_for() {
    for _ in $(seq 1 600); do
        [ -s "$work/$1" ] && return
        sleep 0.05
    done
    echo "no display for $1" >&2
    exit 1
}

# Started together, as two test runs or a test run and a run script may be.
hold_display first
hold_display second
wait_for first
wait_for second
read -r first first_pid <"$work/first"
read -r second second_pid <"$work/second"

status=0
if [ "$first" = "$second" ]; then
    echo "both scripts got display $first" >&2
    status=1
fi
for display in "$first" "$second"; do
    if ! DISPLAY="$display" xdotool getdisplaygeometry >/dev/null; then
        echo "display $display does not answer" >&2
        status=1
    fi
done

touch "$work/release"
wait
for pid in "$first_pid" "$second_pid"; do
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the server $pid outlived its script" >&2
        kill "$pid"
        status=1
    fi
done
exit "$status"
