# Compiler settings shared by every target of the project.

# Warnings are fixed, not silenced.
function(tarnwick_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(TARNWICK_SANITIZE)
    # libnode is built without RTTI, so the vptr check cannot link against it.
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_compile_options(${sanitize_flags})
    add_link_options(${sanitize_flags})
endif()

if(TARNWICK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TARNWICK_FUZZ needs clang")
    endif()
    # Libraries get coverage instrumentation; only the fuzz executables link the libFuzzer main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Test executables: add_tarnwick_test(<name> SOURCES ... LIBRARIES ... [LABELS ...]
#                                     [ENVIRONMENT VAR=value] [RESOURCE_LOCK ...])
# Every test case becomes its own CTest test, named after the folder below tests/ that holds it
# (tests/vornlib/codec gives "vornlib.codec.Suite.Case"), so `ctest -R vornlib` runs one library's
# tests and `ctest -R vornlib.codec` one area's. Tests labelled "unit" run in the sanitizer build
# too; the target `unit_tests` builds just those. Tests that share a RESOURCE_LOCK never run at the
# same time (those that move the X display's pointer and keyboard focus take "x_input").
if(TARNWICK_TESTS)
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
if(NOT TARGET unit_tests)
    add_custom_target(unit_tests)
endif()
function(add_tarnwick_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    # Reading the test framework's and the project's headers is most of the cost of building a
    # test source, so a test executable's sources are compiled together.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    tarnwick_warnings(${name})
    file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "." prefix "${area}.")
    # The test framework's discovery hands the properties on as one flat list, so a second
    # VAR=value would be read as a property's name and shift the others: one entry at most.
    list(LENGTH arg_ENVIRONMENT environment_entries)
    if(environment_entries GREATER 1)
        message(FATAL_ERROR "add_tarnwick_test(${name}): ENVIRONMENT takes one VAR=value, not "
            "${environment_entries}; pass the others on the test's command or in its code")
    endif()
    set(properties)
    foreach(property LABELS ENVIRONMENT RESOURCE_LOCK)
        if(arg_${property})
            list(APPEND properties ${property} "${arg_${property}}")
        endif()
    endforeach()
    gtest_discover_tests(${name}
        TEST_PREFIX "${prefix}"
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
    if("unit" IN_LIST arg_LABELS)
        add_dependencies(unit_tests ${name})
    endif()
endfunction()

# Results of the math types are reproduced bit for bit: no fused multiply-add contraction.
add_compile_options(-ffp-contract=off)

set(TARNWICK_V8_PREFIX "${CMAKE_SOURCE_DIR}/build/v8-prefix" CACHE PATH
    "Where scripts/setup.sh unpacked libnode (V8); a system-wide libnode-dev serves when absent")

# Fuzz targets: add_tarnwick_fuzzer(<name> SOURCES ... LIBRARIES ... CORPUS <folder> [SECONDS <n>])
# Each also becomes a CTest test labelled "fuzz" that runs it briefly over a copy of its corpus.
# An input counts as hanging after 30 seconds: far beyond any real input, and clear of the pauses a
# loaded machine gives a sanitizer build.
function(add_tarnwick_fuzzer name)
    cmake_parse_arguments(arg "" "CORPUS;SECONDS" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT arg_SECONDS)
        set(arg_SECONDS 20)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    tarnwick_warnings(${name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    add_test(NAME fuzz.${name}
        COMMAND ${CMAKE_COMMAND} -E env bash -c
            "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${arg_CORPUS}/.' '${work}/' && \
             '$<TARGET_FILE:${name}>' -max_total_time=${arg_SECONDS} -timeout=30 -rss_limit_mb=4096 \
             -print_final_stats=1 '${work}'")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    add_dependencies(unit_tests ${name})
    # scripts/fuzz.sh finds every fuzzer and its corpus through this list.
    set_property(GLOBAL APPEND PROPERTY TARNWICK_FUZZERS "${name}\t$<TARGET_FILE:${name}>\t${arg_CORPUS}")
endfunction()

# Writes fuzzers.tsv into the build folder: one line per fuzzer with its name, program and corpus.
function(tarnwick_write_fuzzer_list)
    get_property(fuzzers GLOBAL PROPERTY TARNWICK_FUZZERS)
    list(JOIN fuzzers "\n" lines)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.tsv CONTENT "${lines}\n")
endfunction()

# Benchmark programs: add_tarnwick_bench(<name> SOURCES ... LIBRARIES ...) builds bench_<name>,
# which scripts/bench.sh runs. Each prints its figures with bench/report.hpp.
function(add_tarnwick_bench name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(bench_${name} ${arg_SOURCES})
    target_link_libraries(bench_${name} PRIVATE bench_support ${arg_LIBRARIES})
    tarnwick_warnings(bench_${name})
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt; a subfolder without one is searched one
# level further. Lets each area bring its own tests, benchmarks and fuzzers without a shared list.
function(tarnwick_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(NOT IS_DIRECTORY ${child})
            continue()
        endif()
        if(EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        else()
            file(GLOB grandchildren LIST_DIRECTORIES true ${child}/*)
            foreach(grandchild ${grandchildren})
                if(IS_DIRECTORY ${grandchild} AND EXISTS ${grandchild}/CMakeLists.txt)
                    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${grandchild})
                    add_subdirectory(${grandchild} ${CMAKE_CURRENT_BINARY_DIR}/${relative})
                endif()
            endforeach()
        endif()
    endforeach()
endfunction()

# A library of one subsystem: every .cpp under src/ (recursively), public headers under include/.
# tarnwick_library(<name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(tarnwick_library name)
    cmake_parse_arguments(arg "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC include PRIVATE src)
        target_link_libraries(${name} PUBLIC ${arg_PUBLIC_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
        tarnwick_warnings(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE include)
        target_link_libraries(${name} INTERFACE ${arg_PUBLIC_DEPS})
    endif()
endfunction()
