# A thin front over the CMake presets in CMakePresets.json.
.PHONY: all demo test test-loaded test-pinned check test-ports clean build-dev \
	build-asan build-clang test-dev test-asan

all: build-dev

# Builds the programs alone (a compiler, CMake and Ninja are all it
# takes) and runs alphaturn once (20 seconds).
demo:
	tools/deps demo
	cmake --preset demo
	cmake --build --preset demo
	./build/demo/alphaturn

# Builds the developer and sanitizer builds side by side, then runs the
# suite in both side by side; each part's output comes whole when it ends.
test:
	tools/deps test
	$(MAKE) --no-print-directory -j2 -O build-dev build-asan
	$(MAKE) --no-print-directory -j2 -O test-dev test-asan

# The cases that run the programs, once in each build, beside two busy
# loops a CPU: a case that holds only on an idle machine fails here.
test-loaded: build-dev build-asan
	tools/loaded ctest --preset dev -L program -j $(CTEST_JOBS)
	tools/loaded ctest --preset asan -L program -j $(CTEST_JOBS)

# The whole suite on the first two CPUs alone, as a two-core machine runs it.
test-pinned:
	taskset -c 0,1 $(MAKE) --no-print-directory test

# The checks that read the code rather than run it: the clang build, which
# runs clang-tidy on every file it compiles, then clang-format, cppcheck,
# the manual pages' lint and the package test; then a few seconds of each
# fuzz target.
check:
	tools/deps test
	$(MAKE) --no-print-directory build-clang
	ctest --preset check
	tools/fuzz 5

# The arm64, armhf and i386 ports: each built with Debian's cross compiler,
# its programs run through the host suite's program cases (under qemu-user
# for the arm ones), checked for 64-bit time on 32 bits, and packaged.
test-ports: build-dev
	tools/deps ports
	@for port in arm64 armhf i386; do \
	  bash tests/ports_test.sh $$port || exit 1; \
	done

build-dev build-asan build-clang: build-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $*

# Four cases a CPU, at most the presets' 16: each case runs its programs
# at once, and on a machine with few CPUs more of them at a time would
# starve each other's clocks.
CTEST_JOBS := $(shell n=$$(nproc); j=$$((n * 4)); [ $$j -gt 16 ] && j=16; echo $$j)

test-dev test-asan: test-%: build-%
	ctest --preset $* -j $(CTEST_JOBS)

clean:
	rm -rf build
