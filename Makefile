# The two everyday commands: `make run` (the disk report) and `make test`.
BUILD ?= build
# Paths relative to the checkout, so that builds in other clones share the compiler cache.
export CCACHE_BASEDIR ?= $(CURDIR)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup configure build programs run test sanitize bench package clean

setup:
	@bash scripts/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

# Everything: the programs, every test program and every benchmark.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what a user runs (the kit and the programs), not the tests or the benchmarks.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrilan-programs

run: programs
	@$(BUILD)/ostrilan-cli/ostrilan-cli report

# The test programs (and the programs they run), not the benchmarks; then every test.
test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrilan-tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The desktop program and its end-to-end drives built with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, in a folder of their own, and run: a report or a leak fails (scripts/sanitize).
SANITIZE_BUILD ?= build-sanitize
sanitize:
	@JOBS=$(JOBS) bash scripts/sanitize $(SANITIZE_BUILD)

# The Debian package $(BUILD)/ostrilan_<version>_amd64.deb: builds every file it installs first.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrilan-installed
	@cd $(BUILD) && cpack -G DEB

# The benchmark programs (and the programs they time), then every benchmark.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrilan-benchmarks ostrilan-installed
	@bash scripts/bench-setup
	@bash bench/run-all

clean:
	rm -rf $(BUILD)
