#!/usr/bin/env bash
# A long run of tarnwick with the soak Vorn under the Vulkan and OpenXR validation layers:
#   scripts/soak.sh [20000|2000]
# The soak Vorn (guest/examples/soak) creates, re-parents and moves entities and imports models for
# the given number of frames (20,000 unless told), then ends the program. The window is drawn on a
# virtual display when there is none, the headset is the simulated one (unpaced) when no OpenXR
# runtime is configured. Every second the script samples the program's resident memory
# (/proc/<pid>/status VmRSS) and its memory mappings of 64 MiB or more: with a software Vulkan
# driver the device memory blocks live in the program's own address space, so their mappings show
# every new block. At the end it prints the figures and a verdict; the samples and the logs stay in
# build/soak.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

frames="${1:-20000}"
case "$frames" in
    20000) vorn_name=soak ;;
    2000) vorn_name=soak_2000 ;;
    *) echo "usage: scripts/soak.sh [20000|2000]" >&2; exit 2 ;;
esac

release="$build_root/release"
folder="$build_root/soak"
rm -rf "$folder"
mkdir -p "$folder"
# Only what the run needs is built.
if ! { bash "$root/scripts/setup.sh" && configure "$release" &&
    cmake --build "$release" --target tarnwick_bin simulated_headset "vorn_$vorn_name"; } \
    >"$folder/build.log" 2>&1; then
    cat "$folder/build.log" >&2
    exit 1
fi
vorn="$release/guest/examples/$vorn_name.wasm"

start_virtual_display_if_none
use_simulated_headset_if_none "$release"

# Every validation message goes to a file of its own; both must stay empty.
cat >"$folder/vk_layer_settings.txt" <<EOF
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf
khronos_validation.log_filename = $folder/vulkan.txt
EOF
export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
export VK_LAYER_SETTINGS_PATH="$folder/vk_layer_settings.txt"
export XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation
export XR_CORE_VALIDATION_EXPORT_TYPE=text
export XR_CORE_VALIDATION_FILE_NAME="$folder/openxr.txt"
export SIMULATED_HEADSET_PACING=off
touch "$folder/vulkan.txt" "$folder/openxr.txt"

# Mappings of at least 64 MiB: the device memory blocks, and the fixed reservations of V8 and of
# the Vorns' memories.
large_mappings() {
    python3 -c '
import sys
count = 0
try:
    for line in open(sys.argv[1]):
        low, high = line.split(None, 1)[0].split("-")
        count += int(high, 16) - int(low, 16) >= 64 << 20
except OSError:
    pass
print(count)' "/proc/$1/maps"
}

started=$(date +%s.%N)
"$release/tarnwick_bin/tarnwick" "$vorn" >"$folder/out" 2>"$folder/err" </dev/null &
pid=$!
echo "seconds frame rss_kib large_mappings" >"$folder/samples.txt"
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] || break
    frame=$(grep -o '^Soak frame [0-9]*' "$folder/out" | tail -n 1 | awk '{ print $3 }' || true)
    now=$(date +%s.%N)
    echo "$(echo "$now - $started" | bc) ${frame:-0} $rss $(large_mappings "$pid")" \
        >>"$folder/samples.txt"
    sleep 1
done
set +e
wait "$pid"
status=$?
set -e
wall=$(echo "$(date +%s.%N) - $started" | bc)

# Warm-up: the first tenth of the run. The figures after it compare the first sample past it
# with the last sample.
warm_up=$((frames / 10))
read -r warm_frame warm_rss warm_mappings < <(awk -v w="$warm_up" \
    'NR > 1 && $2 >= w { print $2, $3, $4; exit }' "$folder/samples.txt")
read -r end_frame end_rss end_mappings < <(tail -n 1 "$folder/samples.txt" | awk '{ print $2, $3, $4 }')
summary=$(grep '^Soak done:' "$folder/out" || true)
ran=$(echo "$summary" | awk '{ print $3 }')
models=$(echo "$summary" | awk '{ print $7 }')
vulkan_messages=$(grep -c . "$folder/vulkan.txt" || true)
openxr_messages=$(grep -c . "$folder/openxr.txt" || true)

echo "frames:              ${ran:-none} of $frames (exit status $status)"
echo "wall time:           ${wall%.*} s"
echo "summary:             ${summary:-none}"
echo "RSS after warm-up:   ${warm_rss:-?} KiB (frame ${warm_frame:-?})"
echo "RSS at the end:      ${end_rss:-?} KiB (frame ${end_frame:-?})"
echo "64 MiB+ mappings:    ${warm_mappings:-?} after warm-up, ${end_mappings:-?} at the end" \
    "(${models:-?} models loaded)"
echo "validation lines:    Vulkan $vulkan_messages, OpenXR $openxr_messages"

verdict=pass
reasons=()
if [ "$status" -ne 0 ] || [ "${ran:-}" != "$frames" ]; then
    verdict=fail; reasons+=("the run did not complete")
fi
if [ "$vulkan_messages" -ne 0 ] || [ "$openxr_messages" -ne 0 ]; then
    verdict=fail; reasons+=("validation messages")
fi
if [ -z "${warm_rss:-}" ]; then
    verdict=fail; reasons+=("no sample after warm-up")
else
    # Flat: within 5 % of the RSS after warm-up. The run adds about 1,600 entities and 50 small
    # models, which the host keeps, well below that; the drawn scene stops growing in the warm-up.
    growth=$((end_rss - warm_rss))
    echo "RSS growth:          $growth KiB"
    if [ "$growth" -gt $((warm_rss / 20)) ]; then
        verdict=fail; reasons+=("resident memory grew")
    fi
    if [ "$end_mappings" -ne "$warm_mappings" ]; then
        verdict=fail; reasons+=("new device memory blocks")
    fi
fi
echo "verdict:             $verdict${reasons:+ (${reasons[*]})}"
echo "samples and logs in $folder"
[ "$verdict" = pass ]
