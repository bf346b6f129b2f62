# Cross build for 64-bit Windows with MinGW-w64 (the posix threads flavour, which has std::thread).
# The Windows libraries come from scripts/build-windows-libs: pass its prefix as VLM_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VLM_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VLM_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLM_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VLM_MINGW_HOST}-windres)

# Passed on to try_compile projects, which see nothing else of the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VLM_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VLM_MINGW_HOST} ${VLM_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools built for Windows run under Wine.
find_program(VLM_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VLM_WINE})
