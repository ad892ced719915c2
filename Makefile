# acdoor / acindex: top-level commands. CMake does the building underneath.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# make install / make uninstall: everything goes under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
DESTDIR ?=
# The release build (make, make install) and the package's release build (make deb).
BUILD_DIR ?= build
DEB_BUILD_DIR ?= build-deb

.PHONY: all help release install uninstall deb test stress deps demo bench fuzz clean format

all: release

help:
	@echo "Targets (make TARGET):"
	@echo "  all, release  the release build: $(BUILD_DIR)/acdoor, $(BUILD_DIR)/acindex (the default)"
	@echo "  demo          the release build, then the door on a copy of the sample node (80x24 terminal)"
	@echo "  test          installs missing test tools (Debian packages), then the sanitizer build and every test"
	@echo "  install       the release build installed under \$$(DESTDIR)\$$(PREFIX) (PREFIX=$(PREFIX))"
	@echo "  uninstall     removes what the last make install from $(BUILD_DIR)/ put in place"
	@echo "  deb           the Debian package in $(DEB_BUILD_DIR)/"
	@echo "  stress        the long forms of the reliability battery"
	@echo "  bench         the benchmarks (figures in BENCHMARKS.md)"
	@echo "  fuzz          libFuzzer runs of every fuzz target (needs clang)"
	@echo "  deps          installs the missing test tools only"
	@echo "  format        clang-format over the sources"
	@echo "  clean         removes every build directory and demo-run/"
	@echo "  help          this list"
	@echo "Variables: JOBS (parallel jobs), PREFIX, DESTDIR, BUILD_DIR, DEB_BUILD_DIR, FUZZ_SECONDS."

# BENCH=OFF: a build after make bench is the release build again, not one with the benchmarks.
release:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTESTS=OFF -DBENCH=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes what the last make install of this build put in place (its install_manifest.txt).
uninstall:
	@if [ ! -f "$(BUILD_DIR)/install_manifest.txt" ]; then \
	    echo "make uninstall: $(BUILD_DIR)/install_manifest.txt is missing, so there is nothing to go by."; \
	    echo "It removes what make install from this tree put in place and listed there. Run it where"; \
	    echo "make install ran, with the same BUILD_DIR, PREFIX and DESTDIR; or run make install PREFIX=..."; \
	    echo "(the same prefix) here first and then make uninstall. The Debian package: apt remove acdoor."; \
	    exit 2; \
	fi
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD_DIR) --target uninstall

# The Debian package, in $(DEB_BUILD_DIR)/: acdoor_VERSION_ARCH.deb, built with Debian's
# hardening flags. The same sources give the same bytes: every time in the package is
# SOURCE_DATE_EPOCH (by default the date of the change log's newest entry) and no build path is
# left in the programs.
SOURCE_DATE_EPOCH ?= $(shell date -d "$$(sed -n 's/^ -- .*  //p' packaging/changelog.in | head -1)" +%s)
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: export SOURCE_DATE_EPOCH := $(SOURCE_DATE_EPOCH)
deb:
	cmake -S . -B $(DEB_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTESTS=OFF -DDEB_PACKAGE=ON \
	    "-DCMAKE_CXX_FLAGS=$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS) -ffile-prefix-map=$(abspath $(DEB_BUILD_DIR))=." \
	    "-DCMAKE_EXE_LINKER_FLAGS=$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD_DIR) -j $(JOBS)
	cd $(DEB_BUILD_DIR) && cpack -G DEB

# Installs what the tests need (Debian packages) when it is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# The reliability battery's long forms on the test build: 1000 connect/disconnect cycles, every
# fuzz target for 60 s (with clang), 20 rounds of 10 nodes on one USERS file and caller log, 1000
# door starts while acindex rebuilds the door's files, a caller reading a 4.7 MB listing at 300
# bytes a second for 120 s on each serial path.
# Each prints its figures (RELIABILITY.md keeps them). Then the UARTs' and the 8259's oracle
# test on fresh seeds, 30 s for each of its tests; the door server with 200 callers at once and
# 2000 connect/disconnect cycles.
STRESS = ACDOOR_SOURCE=$(CURDIR) ACDOOR_BUILD=$(CURDIR)/build-test \
	ACDOOR_FUZZ_BUILD=$(CURDIR)/build-test/fuzz-clang JOBS=$(JOBS) python3 tests/reliability/battery.py
SERVER_STRESS = ACDOOR_SOURCE=$(CURDIR) ACDOOR_BUILD=$(CURDIR)/build-test python3 tests/server/door_server.py
stress: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-test -j $(JOBS)
	$(STRESS) cycles 1000
	$(STRESS) nodes 20
	$(STRESS) refresh 1000
	$(STRESS) kills bios
	$(STRESS) kills driver
	$(STRESS) slow bios
	$(STRESS) slow driver
	$(STRESS) fuzz 60
	ACDOOR_ORACLE_SECONDS=30 build-test/tests/pc_uart_oracle_test
	$(SERVER_STRESS) load 200
	$(SERVER_STRESS) cycles 2000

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
	rm -rf build build-test build-fuzz build-deb demo-run
