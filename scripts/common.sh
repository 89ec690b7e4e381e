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

# configure <folder> [cmake options...]: configures <folder>, every time, so that a changed option
# or a new file reaches an existing build (an unchanged configuration costs about a second).
configure() {
    local folder="$1"; shift
    cmake -S "$root" -B "$folder" -G Ninja -DTARNWICK_V8_PREFIX="$TARNWICK_V8_PREFIX" \
        "${optimised_with_line_tables[@]}" "$@" >/dev/null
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
# The server picks a free display number itself (-displayfd), so a display in use is never taken,
# however many are running.
start_virtual_display_if_none() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        return
    fi
    local number_file n
    number_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    virtual_display_pid=$!
    trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
    # The number is written once the server accepts connections; a busy machine may take a while.
    for _ in $(seq 1 600); do
        n="$(cat "$number_file")"
        [ -n "$n" ] && break
        if ! kill -0 "$virtual_display_pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    rm -f "$number_file"
    if [ -z "$n" ]; then
        echo "Could not start a virtual X display (Xvfb)." >&2
        return 1
    fi
    export DISPLAY=":$n"
    export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
}

# save_screenshot_later <file> <seconds>: after <seconds>, saves the program's window on $DISPLAY
# (the whole screen when no window is found) as <file> and says where on standard error.
save_screenshot_later() {
    local file="$1" window
    sleep "$2"
    window="$(xdotool search --onlyvisible --name '.' 2>/dev/null | head -n 1 || true)"
    if import -window "${window:-root}" "$file" 2>/dev/null; then
        echo "run.sh: the window as it looked after $2 seconds on the virtual display: $file" >&2
    fi
}
