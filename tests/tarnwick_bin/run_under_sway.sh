#!/bin/sh
# run_under_sway.sh PROGRAM VORN: runs the program with one Vorn under sway on a high-density
# monitor (scale 2) and checks that the window opens with 1280 by 720 pixels, that is 640 by 360 in
# the desktop's units, and that the renderer sizes the window's images in pixels: a resize to 400
# by 300 units is followed at 800 by 600. Closing the window then ends the program with status 0.
set -eu
if [ "$1" = --session ]; then
    # Inside sway: the program in the background, the desktop asked and told from here.
    program="$2"
    vorn="$3"
    work="$4"
    window='[title="^tarnwick$"]'
    # Waits up to a minute for a line of the program's output that matches $1.
    wait_for_out() {
        for _ in $(seq 600); do
            if grep -q -E "$1" "$work/out"; then
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || return 1
            sleep 0.1
        done
        return 1
    }
    # With the Vulkan and OpenXR validation layers, whose reports must stay empty.
    cat >"$work/vk_layer_settings.txt" <<SETTINGS
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf
khronos_validation.log_filename = $work/vulkan.txt
SETTINGS
    VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
        VK_LAYER_SETTINGS_PATH="$work/vk_layer_settings.txt" \
        XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
        XR_CORE_VALIDATION_EXPORT_TYPE=text XR_CORE_VALIDATION_FILE_NAME="$work/openxr.txt" \
        "$program" "$vorn" >"$work/out" 2>"$work/err" &
    pid=$!
    # The last entry of views_per_medium is the window's: null until it has rendered a frame.
    if wait_for_out '^views .*"pose".*}\]\]}}}\]$'; then
        swaymsg -t get_tree >"$work/tree.json"
        swaymsg "$window resize set width 400 px height 300 px" >/dev/null
        wait_for_out '^Resizing to' || true
    fi
    swaymsg "$window kill" >/dev/null || kill "$pid"
    status=0
    wait "$pid" || status=$?
    echo "$status" >"$work/status"
    exit 0
fi

program="$1"
vorn="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sh "$(dirname "$0")/../support/in_wayland.sh" sway "$work" sh "$0" --session "$program" "$vorn" "$work"
fail() {
    cat "$work/compositor.txt" "$work/out" "$work/err" 2>/dev/null
    echo "$1" >&2
    exit 1
}
[ -f "$work/status" ] || fail "the program did not run under sway"
[ -f "$work/tree.json" ] || fail "the window drew no frame"
# The window's size in the desktop's units and the scale of the output it is on. The sanitizer
# run's preloaded libraries are not needed here: they make every process slow to start, and a
# Python started through a version manager's shim starts dozens.
opened="$(env -u LD_PRELOAD python3 -c '
import json, sys
def find(node, scale):
    scale = node.get("scale", scale)
    if node.get("name") == "tarnwick" and node.get("type") == "floating_con":
        return node["rect"], scale
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find(child, scale)
        if found:
            return found
with open(sys.argv[1]) as tree:
    found = find(json.load(tree), None)
if found:
    rect, scale = found
    print(rect["width"], rect["height"], scale)
' "$work/tree.json")"
[ "$opened" = "640 360 2.0" ] ||
    fail "the window opened as \"$opened\" (width, height, output scale), not 640 by 360 at scale 2"
resized="$(grep '^Resizing to' "$work/out" || true)"
[ "$resized" = "Resizing to: [800; 600]" ] ||
    fail "the resize to 400 by 300 units printed \"$resized\", not one line of 800 by 600 pixels"
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status")"
for report in vulkan openxr; do
    if [ -s "$work/$report.txt" ]; then
        cat "$work/$report.txt"
        fail "the $report validation layer reported the above"
    fi
done
echo "the window opened with 640 by 360 units at scale 2 and followed a resize at 800 by 600 pixels"
