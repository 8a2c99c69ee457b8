# A thin front over the CMake presets in CMakePresets.json.
.PHONY: all demo test clean build-dev build-asan build-clang test-dev test-asan

all: build-dev

# Builds the programs alone (a compiler, CMake and Ninja are all it
# takes) and runs alphaturn once (20 seconds).
demo:
	tools/deps demo
	cmake --preset demo
	cmake --build --preset demo
	./build/demo/alphaturn

# Builds the developer, sanitizer and clang builds side by side, then runs
# the suite in the first two side by side; each part's output comes whole
# when it ends.
test:
	tools/deps test
	$(MAKE) --no-print-directory -j3 -O build-dev build-asan build-clang
	$(MAKE) --no-print-directory -j2 -O test-dev test-asan

build-dev build-asan build-clang: build-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $*

test-dev test-asan: test-%: build-%
	ctest --preset $*

clean:
	rm -rf build
