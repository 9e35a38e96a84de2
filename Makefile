# The front door: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD ?= build
JOBS := $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps test-deps bench fuzz memcheck monkey package clean \
	test-debian13 test-debian-testing bench-debian13 test-lane-safety tidy

run: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bin/ZARNAlarm

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-deps
	cmake -S . -B $(BUILD) -G Ninja -DZARN_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -LE 'e2e|sound' -j $(JOBS)
	# The playback tests time a real sound server to the millisecond: on their own, after the others.
	cd $(BUILD) && ctest --output-on-failure -L sound
	cd $(BUILD) && ctest --output-on-failure -L e2e
	scripts/test-sanitized.sh
	scripts/test-tsan.sh

deps:
	scripts/install-deps.sh build

test-deps:
	scripts/install-deps.sh test

bench:
	scripts/bench.sh

fuzz:
	scripts/fuzz.sh

memcheck:
	scripts/memcheck.sh

# clang-tidy over our own sources, with all cores (scripts/tidy.sh); fails on any finding. Not part of make test.
tidy:
	scripts/install-deps.sh tidy
	scripts/tidy.sh

# Ten minutes of random input over the real program; SEED=... replays a run.
monkey: test-deps
	scripts/monkey.sh

# The tests on other Debian releases, in roots kept in /var/cache/zarn-lanes (scripts/lane.sh); as root.
test-debian13: test-lane-safety
	scripts/lane.sh debian13

test-debian-testing: test-lane-safety
	scripts/lane.sh debian-testing

# The benchmarks on Debian 13, in a root that also holds the peers.
bench-debian13: test-lane-safety
	scripts/lane.sh debian13 bench

test-lane-safety:
	scripts/test-lane-safety.sh

package:
	scripts/package.sh

clean:
	rm -rf $(BUILD) build-*
