# The two commands of the README:
#   make run   installs what is missing, builds, and starts the application
#   make test  installs what is missing, builds, and runs every test tier
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/ferrovane

test: build
	@ctest --preset default -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR)
