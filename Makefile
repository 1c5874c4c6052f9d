# make run        installs what is missing, builds the client and central-sim, starts both (demo)
# make test       installs what is missing, builds, runs every test (plus sanitizer and fuzz builds)
# make package    the .deb and .tar.gz in build/packages (ABOUT_URL=... sets the tray's About address)
# make repro      builds the packages of the commit twice, in two fresh folders one after the other,
#                 and compares them byte for byte (diffoscope shows what differs)
# make soak       endurance run: SOAK_MIN minutes (default 10) of pushes and faults against the
#                 real client, then KILL_ROUNDS (default 300) kills during configuration writes
# make fuzz-long  each fuzzer for 10 million runs (FUZZ_RUNS) or FUZZ_MIN minutes, FUZZ_JOBS processes
#                 (one per core); keeps the minimised corpus
# make figures    the client against a bare WebKitGTK window; make memory-growth: memory under pushes
# make windows    cross-builds the core and the Windows layer with mingw-w64 into build-windows/;
#                 SIGN_CERT=<file.pfx> SIGN_PASS_FILE=<file> [SIGN_TIMESTAMP_URL=<RFC 3161 URL>]
#                 sign ac-client.exe, the uninstaller and the installer (unsigned without them);
#                 SIGN_ATTACH=<folder> [SIGN_CAFILE=<root.pem>] attaches a signed release's
#                 signatures instead, to rebuild it byte for byte
# make test-windows  those, with their tests, under Wine (scripts/test-windows.sh); the whole
#                 client runs against a stand-in WebView2 runtime (tests/standin) and central-sim
# make run-windows  the Windows client under Wine against central-sim, in its own namespace and
#                 Xvfb, with the stand-in runtime; saves build-windows/screenshot-*.png
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAC_SPLIT_DEBUG=ON \
  $(if $(ABOUT_URL),'-DAC_ABOUT_URL=$(ABOUT_URL)')

.PHONY: all setup deps configure build build-tests test run \
  bench package repro figures memory-growth soak fuzz-long windows test-windows run-windows clean

all: build

setup:
	@bash scripts/setup.sh

# Front-end packages from the lock file; skipped when node_modules matches it already.
deps: setup
	@cd frontend && if [ ! -f node_modules/.package-lock.json ] || \
	  [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci --no-audit --no-fund; fi

configure: deps
	cmake -S . -B build $(CMAKE_FLAGS)

# What `make run` and `make package` need: the client and the simulator, nothing else.
build: configure
	cmake --build build -j $(JOBS) --target ac-client central-sim

# Everything the main test suite runs (benchmarks are left to `make bench`).
build-tests: configure
	cmake --build build -j $(JOBS)

test: build-tests
	bash scripts/test-all.sh

run: build
	bash scripts/run-demo.sh

bench: build-tests
	cmake --build build -j $(JOBS) --target benchmarks
	bash scripts/bench.sh

package: build
	cd build && cpack

repro: deps
	bash scripts/repro-check.sh

# The client against a bare WebKitGTK window, side by side (about 30 minutes; ROUNDS=5 by default).
figures: build
	cmake --build build -j $(JOBS) --target engine-floor window-timer
	bash tests/e2e/run-isolated.sh tests/e2e/measure/figures.sh build/ac-client build/central-sim

# The process tree's memory per minute while pushes flow (MINUTES=60 by default here).
memory-growth: build
	MINUTES=$${MINUTES:-60} bash tests/e2e/run-isolated.sh tests/e2e/measure/memory_growth.sh \
	  build/ac-client build/central-sim

soak: build
	cmake --build build -j $(JOBS) --target ac-client-probe
	bash scripts/soak.sh

fuzz-long: setup
	bash scripts/fuzz-long.sh

# Always given, empty or not: a build without SIGN_CERT is unsigned even after a signed one.
WINDOWS_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw64.cmake \
  $(if $(ABOUT_URL),'-DAC_ABOUT_URL=$(ABOUT_URL)') \
  '-DAC_SIGN_CERT=$(abspath $(SIGN_CERT))' '-DAC_SIGN_PASS_FILE=$(abspath $(SIGN_PASS_FILE))' \
  '-DAC_SIGN_TIMESTAMP_URL=$(SIGN_TIMESTAMP_URL)' '-DAC_SIGN_ATTACH=$(abspath $(SIGN_ATTACH))' \
  '-DAC_SIGN_CAFILE=$(abspath $(SIGN_CAFILE))'

# WINDOWS_TARGETS=installer builds the installer and what it holds, without the tests.
windows: deps  # the page is built into the client, as on Linux
	cmake -S . -B build-windows $(WINDOWS_FLAGS)
	cmake --build build-windows -j $(JOBS) $(if $(WINDOWS_TARGETS),--target $(WINDOWS_TARGETS))

# The Windows client's whole-run test and demo talk to the Linux build's central-sim.
test-windows: windows configure
	cmake --build build -j $(JOBS) --target central-sim
	bash scripts/test-windows.sh build-windows

run-windows: windows configure
	cmake --build build -j $(JOBS) --target central-sim
	bash scripts/run-windows.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-windows
