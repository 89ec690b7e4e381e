# Building Vorn modules from source. It brings everything a Vorn needs, the toolkit and the bindings
# writer included, so that besides the project's guest/ folder the one-Vorn project of
# cmake/vorn_project/ (which scripts/build_vorn.sh builds for sources anywhere) includes it too.
#
#   add_vorn(<name> SOURCES <file>... [ALLOCATOR <export>] [NO_BINDINGS]
#            [INCLUDE_DIRECTORIES <folder>...] [DEFINITIONS <name=value>...] [DEPENDS <file>...])
#
# Builds <name>.wasm in the current binary folder, from C and C++ (clang-14, wasm32-wasi reactor
# modules, linked with the toolkit of guest/src) or from one WebAssembly text file (.wat, through
# wat2wasm), then writes its "webidl-bindings" section with vorn_bindings (ALLOCATOR names the
# allocator export, default vorn_alloc). NO_BINDINGS leaves the section out. (A C or C++ Vorn always
# links the toolkit: its code is compiled without the multi-value ABI that the text exports need.)
# INCLUDE_DIRECTORIES adds folders to the C and C++ include path and
# DEFINITIONS defines preprocessor names for them (so that one source can build several modules);
# DEPENDS names files (such as generated headers) that must exist before any source is compiled.
# The target vorn_<name> builds the module, and its property VORN_FILE holds the module's path.

include_guard(GLOBAL)

find_program(TARNWICK_WASM_CC clang-14 REQUIRED)
find_program(TARNWICK_WASM_CXX clang++-14 REQUIRED)
find_program(TARNWICK_WAT2WASM wat2wasm REQUIRED)

set(TARNWICK_GUEST_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../include CACHE INTERNAL "")
set(TARNWICK_GUEST_FLAGS --target=wasm32-wasi -O2 -g0 -Wall -Wextra -I${TARNWICK_GUEST_INCLUDE}
    CACHE INTERNAL "")

# vorn_bindings runs on the build machine: it writes the "webidl-bindings" section into each module.
add_executable(vorn_bindings ${CMAKE_CURRENT_LIST_DIR}/../tools/vorn_bindings.cpp)
target_compile_features(vorn_bindings PRIVATE cxx_std_20)
target_compile_options(vorn_bindings PRIVATE -Wall -Wextra)

# Compiles one guest source into `object`, with INCLUDE_DIRECTORIES, DEFINITIONS and DEPENDS as
# add_vorn's. MULTIVALUE_ABI is for the toolkit's text exports alone, whose two i32 results need it
# (see src/vorn_exports.c); a Vorn's own code is compiled without it.
function(_vorn_compile source object)
    cmake_parse_arguments(arg "MULTIVALUE_ABI" "" "INCLUDE_DIRECTORIES;DEFINITIONS;DEPENDS" ${ARGN})
    list(TRANSFORM arg_INCLUDE_DIRECTORIES PREPEND -I)
    list(TRANSFORM arg_DEFINITIONS PREPEND -D)
    get_filename_component(extension ${source} LAST_EXT)
    if(extension STREQUAL ".c")
        set(compiler ${TARNWICK_WASM_CC})
        set(language_flags -std=c17)
    else()
        set(compiler ${TARNWICK_WASM_CXX})
        set(language_flags -std=c++20 -fno-exceptions)
    endif()
    set(abi_flags)
    if(arg_MULTIVALUE_ABI)
        set(abi_flags -mmultivalue -Xclang -target-abi -Xclang experimental-mv)
    endif()
    add_custom_command(OUTPUT ${object}
        COMMAND ${compiler} ${TARNWICK_GUEST_FLAGS} ${abi_flags} ${language_flags}
            ${arg_INCLUDE_DIRECTORIES} ${arg_DEFINITIONS}
            -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source} ${arg_DEPENDS}
        DEPFILE ${object}.d
        COMMENT "Compiling Vorn source ${source}"
        VERBATIM)
endfunction()

# The toolkit, compiled once for every Vorn.
set(_vorn_toolkit_source ${CMAKE_CURRENT_LIST_DIR}/../src)
set(TARNWICK_VORN_TOOLKIT ${CMAKE_CURRENT_BINARY_DIR}/vorn_toolkit.o
    ${CMAKE_CURRENT_BINARY_DIR}/vorn_toolkit_exports.o CACHE INTERNAL "")
_vorn_compile(${_vorn_toolkit_source}/vorn.c ${CMAKE_CURRENT_BINARY_DIR}/vorn_toolkit.o)
_vorn_compile(${_vorn_toolkit_source}/vorn_exports.c
    ${CMAKE_CURRENT_BINARY_DIR}/vorn_toolkit_exports.o MULTIVALUE_ABI)
add_custom_target(vorn_toolkit DEPENDS ${TARNWICK_VORN_TOOLKIT})

function(add_vorn name)
    cmake_parse_arguments(arg "NO_BINDINGS" "ALLOCATOR"
        "SOURCES;INCLUDE_DIRECTORIES;DEFINITIONS;DEPENDS" ${ARGN})
    set(raw ${CMAKE_CURRENT_BINARY_DIR}/${name}.raw.wasm)
    set(module ${CMAKE_CURRENT_BINARY_DIR}/${name}.wasm)
    list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    list(TRANSFORM arg_INCLUDE_DIRECTORIES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")

    set(texts ${arg_SOURCES})
    list(FILTER texts INCLUDE REGEX "\\.wat$")
    if(texts)
        add_custom_command(OUTPUT ${raw}
            COMMAND ${TARNWICK_WAT2WASM} --enable-all ${texts} -o ${raw}
            DEPENDS ${texts}
            COMMENT "Assembling Vorn ${name}"
            VERBATIM)
    else()
        set(objects)
        set(linker ${TARNWICK_WASM_CC})
        foreach(source ${arg_SOURCES})
            get_filename_component(stem ${source} NAME)
            set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.objects/${stem}.o)
            _vorn_compile(${source} ${object}
                INCLUDE_DIRECTORIES ${arg_INCLUDE_DIRECTORIES} DEFINITIONS ${arg_DEFINITIONS}
                DEPENDS ${arg_DEPENDS})
            list(APPEND objects ${object})
            if(NOT source MATCHES "\\.c$")
                set(linker ${TARNWICK_WASM_CXX})
            endif()
        endforeach()
        list(APPEND objects ${TARNWICK_VORN_TOOLKIT})
        add_custom_command(OUTPUT ${raw}
            COMMAND ${linker} --target=wasm32-wasi -mexec-model=reactor -O2 -Wl,--strip-debug
                ${objects} -o ${raw}
            DEPENDS ${objects}
            COMMENT "Linking Vorn ${name}"
            VERBATIM)
    endif()

    if(arg_NO_BINDINGS)
        add_custom_command(OUTPUT ${module}
            COMMAND ${CMAKE_COMMAND} -E copy ${raw} ${module}
            DEPENDS ${raw}
            VERBATIM)
    else()
        set(allocator)
        if(arg_ALLOCATOR)
            set(allocator --allocator ${arg_ALLOCATOR})
        endif()
        add_custom_command(OUTPUT ${module}
            COMMAND vorn_bindings ${raw} ${module} ${allocator}
            DEPENDS ${raw} vorn_bindings
            COMMENT "Writing the bindings of Vorn ${name}"
            VERBATIM)
    endif()
    add_custom_target(vorn_${name} ALL DEPENDS ${module})
    add_dependencies(vorn_${name} vorn_toolkit)
    set_target_properties(vorn_${name} PROPERTIES VORN_FILE ${module})
endfunction()
