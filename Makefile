# acdoor / acindex: top-level commands. CMake does the building underneath.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all release test deps demo bench clean format

all: release

release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

# Installs what the tests need (Debian packages) when it is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

deps:
	@bash scripts/install-test-deps.sh

demo: release
	@bash scripts/demo.sh

bench: release
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBENCH=ON
	cmake --build build -j $(JOBS)
	@bash bench/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test demo-run
