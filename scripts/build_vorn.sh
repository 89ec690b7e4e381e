#!/usr/bin/env bash
# Installs what is missing, then builds a Vorn from C and C++ sources anywhere, with the project's
# toolchain, toolkit and bindings writer:
#   scripts/build_vorn.sh SOURCE... -o VORN.wasm [--build-folder FOLDER]
# Each SOURCE is a C or C++ file (.c, .cc, .cpp, .cxx) or a folder, whose C and C++ files are
# taken (not those of its subfolders). The compiler's messages are shown; set-up output goes to
# FOLDER/setup.log, shown only on failure. FOLDER keeps the build's own files between runs (by
# default build/vorns/ and the name of VORN). `scripts/run.sh VORN.wasm` runs the result.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: scripts/build_vorn.sh SOURCE... -o VORN.wasm [--build-folder FOLDER]" >&2
    exit 2
}

is_source() {
    case "$1" in *.c | *.cc | *.cpp | *.cxx) return 0 ;; *) return 1 ;; esac
}

sources=()
add_sources() {
    local found=0 file
    if [ -d "$1" ]; then
        while IFS= read -r file; do
            is_source "$file" && sources+=("$(realpath "$file")") && found=1
        done < <(find "$1" -maxdepth 1 -type f | sort)
    elif [ -f "$1" ] && is_source "$1"; then
        sources+=("$(realpath "$1")")
        found=1
    fi
    if [ "$found" -eq 0 ]; then
        echo "build_vorn.sh: $1 is no C or C++ source, nor a folder holding one" >&2
        exit 2
    fi
}

output=
folder=
while [ $# -gt 0 ]; do
    case "$1" in
        -o) [ $# -ge 2 ] || usage; output="$2"; shift ;;
        --build-folder) [ $# -ge 2 ] || usage; folder="$2"; shift ;;
        -*) usage ;;
        *) add_sources "$1" ;;
    esac
    shift
done
if [ -z "$output" ] || [ "${#sources[@]}" -eq 0 ]; then
    usage
fi
output="$(realpath -m "$output")"
folder="$(realpath -m "${folder:-$build_root/vorns/$(basename "$output" .wasm)}")"

mkdir -p "$folder"
log="$folder/setup.log"
list="$(IFS=';'; echo "${sources[*]}")"
if ! { bash "$root/scripts/setup.sh" &&
    cmake -S "$root/guest/cmake/vorn_project" -B "$folder" -G Ninja "-DVORN_SOURCES=$list"; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
# Ninja shows the compiler's messages without its progress lines.
cmake --build "$folder" -- --quiet
cp "$folder/vorn.wasm" "$output"
