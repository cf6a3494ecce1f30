# The front door. The build itself is CMake's: see CONTRIBUTING.md.

export JOBS ?= $(shell nproc)
IMAGES := $(patsubst %/CMakeLists.txt,%,$(wildcard \
  $(addsuffix /CMakeLists.txt,irisk vexo tensa lumo grenn enrik dravo)))
SOURCES = find . -name build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print0

.PHONY: help run test firmware sim bench lint format clean packages
.NOTPARALLEL:

help: ## show this list
	@sed -n 's/^\([a-z]*\):.*## /\1\t/p' Makefile | expand -t 10 | sed 's/^/make /'

run: firmware sim ## boot every image in the simulator and run a short scenario on each
	@scripts/run-images

test: firmware sim ## run every test, under ASan and UBSan
	@scripts/build test
	@ctest --test-dir build/test -j $(JOBS) --output-on-failure --progress --no-tests=error

firmware: packages ## build the images into build/firmware
	@scripts/build firmware
	@cd build/firmware && aarch64-linux-gnu-size $(IMAGES:=.elf)

sim: packages ## build the simulator, build/sim/fwsim
	@scripts/build sim

bench: firmware sim ## measure the figures that have budgets
	@build/sim/fwsim bench

lint: packages ## check the format of the sources, and that irisk's includes point down its floors
	@$(SOURCES) | xargs -0 -n 64 -P $(JOBS) clang-format --dry-run --Werror
	@scripts/irisk-floors-test
	@scripts/irisk-floors

format: packages ## format the sources
	@$(SOURCES) | xargs -0 -n 64 -P $(JOBS) clang-format -i

clean: ## remove everything that was built
	rm -rf build

packages:
	@scripts/install-packages
