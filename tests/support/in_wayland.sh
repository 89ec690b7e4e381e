#!/bin/sh
# in_wayland.sh COMPOSITOR WORK COMMAND [ARGUMENT ...]: runs COMMAND inside a Wayland compositor
# with its headless backend, with SDL on Wayland, the simulated headset (unpaced) and WORK as its
# home, a folder it may write to. COMPOSITOR is
#   cage  a kiosk: the window fills its one output, 1280 by 720 pixels at scale 1;
#   sway  a desktop with a high-density monitor: one output of 2560 by 1440 pixels at scale 2
#         (1280 by 720 in window units), windows floating at the size they ask for, no borders;
#         COMMAND may talk to it with swaymsg.
# Compositors will not run as root, so a root caller runs this one in a user namespace of its own
# under another user id, which still reaches the caller's files, private folders included (as a
# clone in a folder that only its owner may enter). The compositor does not pass on its client's
# status, so callers let the command report through files in WORK; what the compositor and the
# command print goes to WORK/compositor.txt. The sanitizers' settings pass through, with the full
# unwinder, which reaches through SDL's frames to the Wayland library that the leak suppressions
# name.
set -eu
compositor="$1"
work="$2"
shift 2
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
case "$compositor" in
    cage)
        start="cage --"
        ;;
    sway)
        # sway runs the command from its configuration and ends when the command has.
        for word in "$@"; do
            printf "'%s' " "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
        done >"$runtime/session.sh"
        echo '; swaymsg exit' >>"$runtime/session.sh"
        cat >"$runtime/sway.conf" <<CONFIG
output HEADLESS-1 resolution 2560x1440 scale 2
xwayland disable
default_border none
default_floating_border none
for_window [title=".*"] floating enable
exec sh $runtime/session.sh
CONFIG
        start="sway --config $runtime/sway.conf"
        set --
        ;;
    *)
        echo "in_wayland.sh: no compositor called $compositor" >&2
        exit 2
        ;;
esac
run_as=""
if [ "$(id -u)" -eq 0 ]; then
    run_as="unshare --user --map-user=1000 --map-group=1000 --"
fi
$run_as env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$runtime" TEST_TMPDIR="$work" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    SDL_VIDEODRIVER=wayland SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0 \
    XR_RUNTIME_JSON="$XR_RUNTIME_JSON" SIMULATED_HEADSET_PACING=off \
    ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0"} ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    ${LSAN_OPTIONS:+"LSAN_OPTIONS=$LSAN_OPTIONS"} ${LD_PRELOAD:+"LD_PRELOAD=$LD_PRELOAD"} \
    $start "$@" >"$work/compositor.txt" 2>&1 || true
# In the sanitizer build a report may come after the command has written its results (leaks are
# checked at exit), and the compositor drops the status that would tell: the report itself fails
# the run.
if grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/compositor.txt"; then
    cat "$work/compositor.txt"
    echo "a sanitizer reported a fault under $compositor" >&2
    exit 1
fi
