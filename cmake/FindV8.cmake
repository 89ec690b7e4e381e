# Finds V8 as Debian's libnode ships it (Node.js 18, V8 10.2) and provides the imported target V8::V8.
# Looks first in TARNWICK_V8_PREFIX (where scripts/setup.sh unpacks libnode108 and libnode-dev),
# then system-wide, where an installed libnode-dev puts the same files.

set(_v8_hints)
if(TARNWICK_V8_PREFIX)
    list(APPEND _v8_hints ${TARNWICK_V8_PREFIX}/usr)
endif()

find_path(V8_INCLUDE_DIR v8.h
    HINTS ${_v8_hints}
    PATH_SUFFIXES include/node
    NO_CMAKE_FIND_ROOT_PATH)
find_library(V8_LIBRARY NAMES node
    HINTS ${_v8_hints}
    PATH_SUFFIXES lib/x86_64-linux-gnu lib
    NO_CMAKE_FIND_ROOT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(V8 REQUIRED_VARS V8_LIBRARY V8_INCLUDE_DIR)

if(V8_FOUND AND NOT TARGET V8::V8)
    add_library(V8::V8 SHARED IMPORTED)
    # The private prefix is not on the loader's path: its folder goes into every user's RPATH.
    set_target_properties(V8::V8 PROPERTIES
        IMPORTED_LOCATION ${V8_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${V8_INCLUDE_DIR}
        # V8's headers trip warnings of ours; they are not our code.
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${V8_INCLUDE_DIR})
    get_filename_component(_v8_library_dir ${V8_LIBRARY} DIRECTORY)
    set_property(TARGET V8::V8 APPEND PROPERTY INTERFACE_LINK_OPTIONS "LINKER:-rpath,${_v8_library_dir}")
endif()
mark_as_advanced(V8_INCLUDE_DIR V8_LIBRARY)
