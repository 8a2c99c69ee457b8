# The sanitizer build's settings (make test): the developer build's, with
# AddressSanitizer and UndefinedBehaviorSanitizer, the programs' own code
# at -O1. The same as CMakePresets.json's "asan".
include(${CMAKE_CURRENT_LIST_DIR}/dev.cmake)
set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
# Line tables and the functions' names, all that a sanitizer's report
# and a backtrace need: full debug information took a quarter of this
# build's compile time.
set(CMAKE_CXX_FLAGS_DEBUG -g1 CACHE STRING "")
set(SYSVSEM_PROGRAM_FLAGS -O1 CACHE STRING "")
set(SYSVSEM_BENCH OFF CACHE BOOL "" FORCE)
set(SYSVSEM_HARDEN OFF CACHE BOOL "")
set(CMAKE_CXX_FLAGS
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
