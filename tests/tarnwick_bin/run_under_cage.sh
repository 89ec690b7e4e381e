#!/bin/sh
# Runs the program with one Vorn inside cage, a Wayland compositor, with its headless backend, and
# checks that it ended with status 0 after drawing frames: the Vorn asks for the views every frame,
# and the window's entry is filled once the window has rendered one.
# cage will not run as root, so a root caller runs it as the unprivileged user nobody.
set -eu
program="$1"
vorn="$2"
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
# cage does not pass on its client's status: the client writes it down itself.
$run_as env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    SDL_VIDEODRIVER=wayland SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0 \
    XR_RUNTIME_JSON="$XR_RUNTIME_JSON" SIMULATED_HEADSET_PACING=off \
    cage -- sh -c '"$1" "$2" >"$3/out" 2>"$3/err"; echo $? >"$3/status"' sh \
    "$program" "$vorn" "$work" >"$work/cage.txt" 2>&1 || true
if [ ! -f "$work/status" ]; then
    cat "$work/cage.txt"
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
