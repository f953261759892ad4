# Wendle: `make run` builds and starts the app, `make test` builds and runs every
# test, `make bench` runs the benchmarks, `make package` builds the Debian
# package. Each installs what is missing first: `make run` and `make package`
# build and install only what the app needs, `make test` and `make bench` add
# the tests' and benchmarks' packages and targets.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# One test per core, two at least. Each test brings up its own services
# (D-Bus, PulseAudio, Xvfb, often the app itself) and waits for what it
# expects to happen rather than for a clock, so the suite holds at one test
# per core even with other work loading the machine beside it.
TEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 2 ? n : 2 )))

.PHONY: deps test-deps configure build run test bench package clean

deps:
	@BUILD_DIR=$(BUILD_DIR) scripts/install-deps

test-deps:
	@BUILD_DIR=$(BUILD_DIR) scripts/install-deps --tests

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

# The app and what it needs, no tests or benchmarks.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps build
	./$(BUILD_DIR)/wendle

test: test-deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target all wendle_tests
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

bench: test-deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target wendle_benches
	@scripts/run-benches $(BUILD_DIR)

package: deps build
	@cmake --build $(BUILD_DIR) --target package

clean:
	rm -rf $(BUILD_DIR)
