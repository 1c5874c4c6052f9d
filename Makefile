# make run   installs what is missing, builds, starts central-sim and the client (demo)
# make test  installs what is missing, builds, runs every test (plus sanitizer and fuzz builds)
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all setup deps build test test-main test-asan test-tsan test-fuzz run bench figures memory-growth clean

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

# The client against a bare WebKitGTK window, side by side (about 30 minutes; ROUNDS=5 by default).
figures: build
	bash tests/e2e/run-isolated.sh tests/e2e/measure/figures.sh build/ac-client build/central-sim

# The process tree's memory per minute while pushes flow (MINUTES=60 by default here).
memory-growth: build
	MINUTES=$${MINUTES:-60} bash tests/e2e/run-isolated.sh tests/e2e/measure/memory_growth.sh \
	  build/ac-client build/central-sim

clean:
	rm -rf build build-asan build-tsan build-fuzz
