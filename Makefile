# The two everyday commands: `make run` (the disk report) and `make test`.
BUILD ?= build
# Paths relative to the checkout, so that builds in other clones share the compiler cache.
export CCACHE_BASEDIR ?= $(CURDIR)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup configure build run test bench clean

setup:
	@bash scripts/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/ostrilan-cli/ostrilan-cli report

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/bench-setup
	@bash bench/run-all

clean:
	rm -rf $(BUILD)
