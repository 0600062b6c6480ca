# GoogleTest from the distribution's source package, built with the project's
# own flags (sanitizers and cross compiler included), and a helper to add tests.

if(NOT ZEPHRA_BUILD_TESTS)
    return()
endif()

enable_testing()

set(ZEPHRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(WIN32)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${ZEPHRA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# zephra_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>] [LABELS <l...>])
# One test executable, registered with CTest as a single test. Cross builds run it
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR. A test that starts threads or
# processes says so with the label "threads".
function(zephra_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    # ThreadSanitizer has nothing to find in a test that starts no thread or
    # process: under it only the tests labelled "threads" are built and run.
    if(ZEPHRA_SANITIZE STREQUAL "thread" AND NOT "threads" IN_LIST ARG_LABELS)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# Tests that show windows on the shared Wine desktop run one at a time.
function(zephra_desktop_test name)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
endfunction()
