# The developer build's settings (make test): warnings are errors, and the
# suite and the benchmark are built. The same as CMakePresets.json's "dev".
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(SYSVSEM_WERROR ON CACHE BOOL "")
set(SYSVSEM_BENCH ON CACHE BOOL "")
set(SYSVSEM_CHECKS OFF CACHE BOOL "")
set(SYSVSEM_PRECOMPILE ON CACHE BOOL "")
