# The project's commands. The README's two (make demo, make test) set their
# builds up from cmake/builds/, which any CMake from 3.18 on reads; the
# others use the presets of CMakePresets.json, which ask for 3.25.
.PHONY: all demo test test-loaded test-pinned check test-ports test-systems clean build-dev \
	build-asan build-clang test-dev test-asan

all: build-dev

# Builds the programs alone (a compiler, CMake and Ninja are all it
# takes) and runs alphaturn once (20 seconds).
demo:
	tools/deps demo
	cmake -G Ninja -S . -B build/demo -C cmake/builds/demo.cmake >/dev/null
	cmake --build build/demo
	./build/demo/alphaturn

# Builds the developer and sanitizer builds side by side, and runs each
# build's suite as soon as that build is made, beside the other's build
# (the cases hold on a busy machine); each part's output comes whole when
# it ends.
test:
	tools/deps test
	$(MAKE) --no-print-directory -j2 -O test-dev test-asan

# The cases that run the programs, once in each build, beside two busy
# loops a CPU: a case that holds only on an idle machine fails here.
test-loaded: build-dev build-asan
	cd build/dev && ../../tools/loaded ctest --output-on-failure --timeout 180 -L program -j $(CTEST_JOBS)
	cd build/asan && ../../tools/loaded ctest --output-on-failure --timeout 180 -L program -j $(CTEST_JOBS)

# The whole suite on the first two CPUs alone, as a two-core machine runs it.
test-pinned:
	taskset -c 0,1 $(MAKE) --no-print-directory test

# The checks that read the code rather than run it: the clang build, which
# runs clang-tidy on every file it compiles, then clang-format, cppcheck,
# the manual pages' lint and the package test; then a few seconds of each
# fuzz target.
check:
	tools/deps check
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

# The two builds of the README's path are set up from cmake/builds/, so
# that a CMake without presets (Debian 11's 3.18) builds them; the clang
# build, for the checks alone, from its preset.
build-dev build-asan: build-%:
	cmake -G Ninja -S . -B build/$* -C cmake/builds/$*.cmake >/dev/null
	cmake --build build/$*

build-clang:
	cmake --preset clang >/dev/null
	cmake --build --preset clang

# Four cases a CPU, at most the presets' 16: each case runs its programs
# at once, and on a machine with few CPUs more of them at a time would
# starve each other's clocks.
CTEST_JOBS := $(shell n=$$(nproc); j=$$((n * 4)); [ $$j -gt 16 ] && j=16; echo $$j)

test-dev test-asan: test-%: build-%
	cd build/$* && ctest --output-on-failure --timeout 180 -j $(CTEST_JOBS)

# The README's two commands, and the package, in minimal Debian 11 and
# Debian 13 roots (as root; tools/test-systems says how).
test-systems:
	tools/deps systems
	tools/test-systems bullseye trixie

clean:
	rm -rf build
