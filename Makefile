# Tessarine: every target installs what is missing (scripts/bootstrap) before it builds.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test run bench fuzz screenshot clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

run: build
	@scripts/run

bench: build
	@scripts/bench

fuzz: bootstrap
	@scripts/fuzz

screenshot: build
	@scripts/screenshot

clean:
	rm -rf $(BUILD_DIR) build-fuzz
