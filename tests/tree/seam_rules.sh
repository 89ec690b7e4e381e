#!/usr/bin/env bash
# Rules that keep the tree's seams where they are, so that a later change cannot quietly undo them:
#   seam_rules.sh host-headers <source root> <compiler> <include folders file>
#       every public header of the host compiles on its own and reaches no Vulkan, OpenXR or SDL
#       header (the host sees the renderer and the window library through their own types)
#   seam_rules.sh sdl <source root>
#       the host names SDL (includes its headers, uses its names) only in tarnwick_lib/src/window
#   seam_rules.sh result <source root>
#       fatal::Result is the one result template: no other is defined, and every alias named after
#       a result names it
set -euo pipefail
rule="$1"
root="$2"
status=0

case "$rule" in
host-headers)
    compiler="$3"
    flags=()
    while IFS= read -r folder; do
        [ -n "$folder" ] && flags+=("-I$folder")
    done <"$4"
    # -H lists every header the compiler opens, one per line, after dots that give the depth.
    check_header() {
        local header="$1" reached
        shift
        if ! reached="$(echo "#include \"$header\"" |
            "$compiler" -std=c++20 -x c++ -fsyntax-only -H "$@" - 2>&1)"; then
            printf '%s does not compile on its own:\n%s\n' "$header" \
                "$(grep -v -E '^\.+ ' <<<"$reached")" >&2
            return 1
        fi
        local forbidden
        forbidden="$(grep -E '^\.+ .*/(vulkan|openxr|SDL2)/' <<<"$reached" || true)"
        if [ -n "$forbidden" ]; then
            printf '%s reaches:\n%s\n' "$header" "$forbidden" >&2
            return 1
        fi
    }
    export -f check_header
    export compiler
    cd "$root/tarnwick_lib/include"
    find tarnwick_lib -name '*.hpp' | sort |
        xargs -P "$(nproc)" -I{} bash -c 'check_header "$@"' _ {} "${flags[@]}" || status=1
    ;;
sdl)
    cd "$root"
    # SDL's names (SDL_ShowCursor, SDLK_ESCAPE, SDL_Keycode, KMOD_SHIFT) and headers in code; a
    # comment that says "SDL's numbers" is not code and does not count.
    found="$(grep -rnE '\bSDL[A-Za-z0-9]*_[A-Za-z0-9_]|\bKMOD_[A-Z]|#\s*include\s*[<"](SDL2/)?SDL' \
        --include='*.cpp' --include='*.hpp' --include='*.h' --include='CMakeLists.txt' \
        tarnwick_lib tarnwick_bin | grep -v -E '^tarnwick_lib/(src/window/|CMakeLists\.txt:)' || true)"
    if [ -n "$found" ]; then
        printf 'SDL named outside tarnwick_lib/src/window:\n%s\n' "$found" >&2
        status=1
    fi
    ;;
result)
    cd "$root"
    libraries=(fatal brisolet_math brisolet vornlib tarnwick_lib tarnwick_bin simulated_headset guest)
    sources() {
        find "${libraries[@]}" \( -name '*.hpp' -o -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
            -not -path 'fatal/include/fatal/result.hpp'
    }
    # A class or struct template named like a result (Result, Expected, Outcome, ErrorOr) whose
    # body speaks of an error: a value-or-error carrier. (ecs::InsertResult, which tells whether the
    # entity was alive and what an insert replaced, carries no error and is not one.)
    templates="$(sources | xargs perl -0777 -ne '
        while (/template\s*<[^;{}]*>\s*(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?
                (\w*(?:Result|Expected|Outcome|ErrorOr))\b[^;{]*(\{(?:[^{}]++|(?2))*\})/gx) {
            my ($name, $body) = ($1, $2);
            print "$ARGV: $name\n" if $body =~ /error/i;
        }')"
    if [ -n "$templates" ]; then
        printf 'a result template other than fatal::Result is defined:\n%s\n' "$templates" >&2
        status=1
    fi
    # An alias named like a result that names something else than fatal::Result (or a library's
    # alias of it, error::Result).
    aliases="$(sources | xargs grep -nE '\busing\s+\w*(Result|Expected|Outcome)\s*=' |
        grep -v -E '=\s*(fatal|error)::Result<' || true)"
    if [ -n "$aliases" ]; then
        printf 'an alias named like a result names another type:\n%s\n' "$aliases" >&2
        status=1
    fi
    if sources | xargs grep -nE 'std::expected\b'; then
        echo 'std::expected carries errors beside fatal::Result' >&2
        status=1
    fi
    ;;
*)
    echo "unknown rule: $rule" >&2
    exit 2
    ;;
esac
exit "$status"
