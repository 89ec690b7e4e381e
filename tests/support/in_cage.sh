#!/bin/sh
# in_cage.sh WORK COMMAND [ARGUMENT ...]: runs COMMAND inside cage, a Wayland compositor, with its
# headless backend, SDL on Wayland, the simulated headset (unpaced) and WORK as its home, a folder
# it may write to. cage will not run as root, so a root caller runs it in a user namespace of its
# own under another user id, which still reaches the caller's files, private folders included (as
# a clone in a folder that only its owner may enter). cage does not pass on its client's status,
# so callers let the command report through files in WORK; what cage and the command print goes to
# WORK/cage.txt. The sanitizers' settings pass through, with the full unwinder, which reaches
# through SDL's frames to the Wayland library that the leak suppressions name.
set -eu
work="$1"
shift
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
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
    cage -- "$@" >"$work/cage.txt" 2>&1 || true
# In the sanitizer build a report may come after the command has written its results (leaks are
# checked at exit), and cage drops the status that would tell: the report itself fails the run.
if grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/cage.txt"; then
    cat "$work/cage.txt"
    echo "a sanitizer reported a fault under cage" >&2
    exit 1
fi
