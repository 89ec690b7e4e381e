# Shared by the scripts: paths and the configure-and-build step.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="$root/build"
export TARNWICK_V8_PREFIX="${TARNWICK_V8_PREFIX:-$build_root/v8-prefix}"

# Optimised code with line tables only: backtraces and sanitizer reports stay readable, and the
# build is about a quarter faster than with full debug information.
optimised_with_line_tables=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
)

# configure <folder> [cmake options...]: configures <folder> once.
configure() {
    local folder="$1"; shift
    if [ ! -f "$folder/build.ninja" ]; then
        cmake -S "$root" -B "$folder" -G Ninja -DTARNWICK_V8_PREFIX="$TARNWICK_V8_PREFIX" \
            "${optimised_with_line_tables[@]}" "$@"
    fi
}

# build <folder> [cmake options...]: configures once, then builds everything in <folder>.
build() {
    configure "$@"
    cmake --build "$1"
}

# The simulated headset serves when no OpenXR runtime is configured.
use_simulated_headset_if_none() {
    local config="${XDG_CONFIG_HOME:-$HOME/.config}"
    if [ -z "${XR_RUNTIME_JSON:-}" ] && [ ! -e "$config/openxr/1/active_runtime.json" ] &&
        [ ! -e /etc/xdg/openxr/1/active_runtime.json ]; then
        export XR_RUNTIME_JSON="$1/simulated_headset/simulated_headset.json"
    fi
}

# A virtual X display when there is no display at all. Sets DISPLAY; the server ends with the script.
start_virtual_display_if_none() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        return
    fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    virtual_display_pid=$!
    trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
    done
    export DISPLAY=":$n"
    export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
}
