# The demo build's settings (make demo): the programs alone. The same as
# CMakePresets.json's "demo", for a CMake that reads no presets.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(SYSVSEM_TESTS OFF CACHE BOOL "")
set(SYSVSEM_BENCH OFF CACHE BOOL "")
set(SYSVSEM_CHECKS OFF CACHE BOOL "")
