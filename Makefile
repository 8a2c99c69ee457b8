# A thin front over the CMake presets in CMakePresets.json.
.PHONY: all demo test test-dev test-asan clean

all:
	cmake --preset dev
	cmake --build --preset dev

# Builds the programs and runs alphaturn once (20 seconds).
demo: all
	./build/dev/alphaturn

# Builds and runs the whole suite, in the developer and the sanitizer build.
test: test-dev test-asan

test-dev: all
	ctest --preset dev

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

clean:
	rm -rf build
