# make test  : install what is missing, build everything with sanitizers and warnings as errors, run the tests
# make test-static-hook : the hook's end-to-end tests again, against the optimised static pindle-hook of make build
# make build : optimised build into build/ (executables in build/bin)
# make run   : build and start the app
# make screenshots : render every view state the issues name into build/screenshots/*.png
# make resources : redraw the built-in character pack and the providers' pictures, synthesise the sounds into resources/
# make fuzz  : build the fuzz targets with clang and run each for FUZZ_SECONDS (fuzz-smoke: a few seconds each)
BUILD_DIR ?= build
TEST_DIR  ?= build/test
FUZZ_DIR  ?= build/fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS       ?= 60
FUZZ_SMOKE_SECONDS ?= 4

# The tests that run pindle-hook as agents do. The sanitized hook of the test build is linked
# dynamically; users run the static one, which these also run against.
HOOK_TESTS ?= ^(HookRunTest|BridgeHookTest|StoreHookTest)[.]|^AppRunTest[.]WithoutAnyHomeFolderNothingIsWritten$$
HOOK_TEST_TARGETS := test_hook_run test_bridge_hook test_store_hook_events test_store_app pindle_resources

RELEASE_CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPINDLE_WERROR=ON -DPINDLE_TESTS=OFF >/dev/null
TEST_CONFIGURE = cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPINDLE_SANITIZE=ON -DPINDLE_SHARED=ON -DPINDLE_WERROR=ON -DPINDLE_BENCH=OFF >/dev/null
TEST_ENVIRONMENT = QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1

.PHONY: deps build test test-static-hook run bench clean fuzz-build fuzz fuzz-smoke screenshots resources

deps:
	@bash scripts/deps

build: deps
	@$(RELEASE_CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	@$(TEST_CONFIGURE)
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && $(TEST_ENVIRONMENT) ctest --output-on-failure -j $(JOBS)

# Only the hook is built optimised: the whole app would take long.
test-static-hook: deps
	@$(RELEASE_CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pindle-hook
	@$(TEST_CONFIGURE)
	@cmake --build $(TEST_DIR) -j $(JOBS) --target $(HOOK_TEST_TARGETS)
	@cd $(TEST_DIR) && $(TEST_ENVIRONMENT) PINDLE_TEST_HOOK=$(abspath $(BUILD_DIR))/bin/pindle-hook \
		ctest --output-on-failure -j $(JOBS) -R '$(HOOK_TESTS)'

fuzz-build: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DPINDLE_FUZZ=ON -DPINDLE_APP=OFF -DPINDLE_TESTS=OFF -DPINDLE_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@bash fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS)

# Three targets at a time keep the whole run well within a minute.
fuzz-smoke: fuzz-build
	@FUZZ_JOBS=3 FUZZ_FRESH=1 bash fuzz/run $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS)

run: build
	@$(BUILD_DIR)/bin/Pindle

resources: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/pindle_make_tov resources/characters/tov
	@$(BUILD_DIR)/bin/pindle_make_sounds resources/sounds
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/pindle_make_pictures resources/images
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/pindle_make_brand resources/brand

screenshots: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/pindle_screenshots $(BUILD_DIR)/screenshots

bench: build
	@echo "benchmarks are in $(BUILD_DIR)/bin (bench_*)"

clean:
	rm -rf build
