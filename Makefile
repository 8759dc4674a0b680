# The two commands of the README:
#   make run   installs what is missing, builds, and starts the application
#   make test  installs what is missing, builds, and runs every test tier
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench clean standin fuzz-bridge fuzz-targets

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# The cloud stand-in on loopback, keeping its workspaces in STANDIN_STATE between runs.
STANDIN_PORT ?= 8787
STANDIN_STATE ?= $(HOME)/.ferrovane/cloud-standin-state.json
export BUILD_DIR STANDIN_PORT STANDIN_STATE

# scripts/run starts the stand-in as the cloud unless one is configured, picks the
# credential store, starts the application and stops the stand-in after it.
run: build
	@scripts/run

# The libFuzzer targets and the two libraries they instrument, built by clang (ccache keeps it short).
fuzz-targets: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# A test that fails is run once more before the run fails: on a saturated machine a browser test can
# lose a race with its own timeouts. A test that fails twice fails the run, and ctest names both tries.
# The tests that needed their second try are named at the end; more than three of them, or one that
# needed it in the run before as well, fails the run, and on CI (CI=true) any one does, as does a
# skipped test that tests/allowed-skips.txt does not allow (scripts/run-tests).
test: build fuzz-targets
	@scripts/run-tests $(JOBS)

# The stand-in alone. Point the desktop at it with FERROVANE_API_BASE_URL=http://127.0.0.1:$(STANDIN_PORT).
standin: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target ferrovane-cloud-standin
	@mkdir -p -m 700 $(dir $(STANDIN_STATE))
	@$(BUILD_DIR)/tools/cloud_standin/ferrovane-cloud-standin --port $(STANDIN_PORT) --state $(STANDIN_STATE)

# The bridge fuzz program with a large budget (`make test` runs it with a small one).
FUZZ_COUNT ?= 20000
FUZZ_SECONDS ?= 900
fuzz-bridge: build
	@$(BUILD_DIR)/tests/fv_bridge_fuzz --count $(FUZZ_COUNT) --seconds $(FUZZ_SECONDS) $(if $(FUZZ_SEED),--seed $(FUZZ_SEED))

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) build-fuzz
