# Compiler settings shared by every target of the project.

option(ZEPHRA_BUILD_TESTS "Build the unit and program tests" ON)
set(ZEPHRA_SANITIZE "" CACHE STRING "Native sanitizer build: empty, 'address' (with undefined), 'thread' or 'fuzzer'")

add_compile_options(-Wall -Wextra)

if(ZEPHRA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ZEPHRA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(ZEPHRA_SANITIZE STREQUAL "fuzzer")
    # Coverage for libFuzzer everywhere; only the fuzz targets link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT ZEPHRA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown ZEPHRA_SANITIZE value '${ZEPHRA_SANITIZE}'")
endif()

if(WIN32)
    # ANSI Windows API, Windows 7 or newer, no runtime DLLs beside the programs.
    add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
    add_link_options(-static -static-libgcc -static-libstdc++)
else()
    find_package(Threads REQUIRED)
    link_libraries(Threads::Threads)
endif()
