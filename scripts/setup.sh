#!/usr/bin/env bash
# Installs every Debian package the project needs and unpacks V8 (libnode) into a private prefix.
# Safe to run again: it only acts on what is missing. Progress goes to standard error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
v8_prefix="${TARNWICK_V8_PREFIX:-$root/build/v8-prefix}"

packages=(
    # build and test tools
    build-essential cmake ninja-build pkg-config
    # writes the example Vorns' models at build time (standard library only)
    python3
    libgtest-dev libgmock-dev libbenchmark-dev
    # host compiler for sanitizer and fuzzing builds, and the guest (wasm32-wasi) toolchain
    clang-14 lld-14 libclang-rt-14-dev
    wasi-libc libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 wabt
    # renderer
    libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc spirv-tools
    libopenxr-dev libopenxr-loader1 openxr-layer-corevalidation
    libsdl2-dev libtinygltf-dev libspng-dev libturbojpeg0-dev
    # host and protocol
    libtbb-dev libicu-dev
    # run-time dependencies of the unpacked libnode
    libuv1 libicu72 libc-ares2 libnghttp2-14 libbrotli1 libssl3 zlib1g
    # references measured by the benchmarks
    libsimdjson-dev nlohmann-json3-dev libssl-dev
    # real glTF files for the import tests
    assimp-testmodels
    # headless displays for tests and the run script (X11, and Wayland through cage, and sway for
    # a high-density monitor); input made as a user's for the window tests
    xvfb xauth xdotool libxtst-dev cage xwayland sway
    # the run script's screenshot of a virtual display
    imagemagick
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# One query for every package: one per package costs seconds, which every command pays.
installed=" $(dpkg-query -W -f='${Package}:${Status} ' "${packages[@]}" 2>/dev/null || true)"
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p:install ok installed "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq >&2
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# V8 10.2 comes with Debian's libnode108. Installing it system-wide would replace the machine's
# Node.js, so the two packages are unpacked into a prefix of our own instead. A system-wide
# libnode-dev is used by the build when present.
if [ ! -f "$v8_prefix/usr/include/node/v8.h" ] || [ ! -e "$v8_prefix/usr/lib/x86_64-linux-gnu/libnode.so" ]; then
    echo "setup: unpacking libnode into $v8_prefix" >&2
    download="$(mktemp -d)"
    chmod 777 "$download"
    (cd "$download" && apt-get download -qq libnode108 libnode-dev >&2) || {
        as_root apt-get update -qq >&2
        (cd "$download" && apt-get download -qq libnode108 libnode-dev >&2)
    }
    rm -rf "$v8_prefix"
    mkdir -p "$v8_prefix"
    for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$v8_prefix"; done
    rm -rf "$download"
fi
