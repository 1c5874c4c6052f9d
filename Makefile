# make run   installs what is missing, builds, starts central-sim and the client (demo)
# make test  installs what is missing, builds, runs every test (plus sanitizer and fuzz builds)
# make soak       endurance run: SOAK_MIN minutes (default 10) of pushes and faults against the
#                 real client, then KILL_ROUNDS (default 300) kills during configuration writes
# make fuzz-long  each fuzzer for 10 million runs or FUZZ_MIN minutes; keeps the corpus
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all setup deps build test test-main test-asan test-tsan test-fuzz run bench clean soak fuzz-long

all: build

setup:
	@bash scripts/setup.sh

# Front-end packages from the lock file; skipped when node_modules matches it already.
deps: setup
	@cd frontend && if [ ! -f node_modules/.package-lock.json ] || \
	  [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci --no-audit --no-fund; fi

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	bash scripts/test-all.sh

run: build
	bash scripts/run-demo.sh

bench: build
	bash scripts/bench.sh

soak: build
	bash scripts/soak.sh

fuzz-long: setup
	bash scripts/fuzz-long.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
