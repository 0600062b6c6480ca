# Cross build for Windows x86_64 with MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEPHRA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEPHRA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEPHRA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEPHRA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEPHRA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests and tools built here run under Wine, each build with its own prefix.
get_filename_component(_zephra_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_zephra_root}/scripts/wine-exec")
