# acdoor / acindex: top-level commands. CMake does the building underneath.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all release test stress deps demo bench fuzz clean format

all: release

release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESTS=OFF
	cmake --build build -j $(JOBS)

# Installs what the tests need (Debian packages) when it is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# The reliability battery's long forms on the test build: 1000 connect/disconnect cycles, every
# fuzz target for 60 s (with clang), 20 rounds of 10 nodes on one USERS file and caller log.
# Each prints its figures (RELIABILITY.md keeps them).
STRESS = ACDOOR_SOURCE=$(CURDIR) ACDOOR_BUILD=$(CURDIR)/build-test \
	ACDOOR_FUZZ_BUILD=$(CURDIR)/build-test/fuzz-clang JOBS=$(JOBS) python3 tests/reliability/battery.py
stress: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-test -j $(JOBS)
	$(STRESS) cycles 1000
	$(STRESS) nodes 20
	$(STRESS) kills bios
	$(STRESS) kills driver
	$(STRESS) fuzz 60

deps:
	@bash scripts/install-test-deps.sh

demo: release
	@bash scripts/demo.sh

bench: release
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESTS=OFF -DBENCH=ON
	cmake --build build -j $(JOBS)
	@bash bench/run.sh

# libFuzzer runs of every fuzz target (needs clang), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 30
fuzz:
	cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	@for t in build-fuzz/*_fuzz; do \
	    name=$$(basename $$t _fuzz); mkdir -p build-fuzz/corpus-$$name; \
	    echo "== $$t ($(FUZZ_SECONDS) s)"; \
	    $$t -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus-$$name fuzz/corpus/$$name || exit 1; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-fuzz demo-run
