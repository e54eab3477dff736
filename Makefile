# make test  : install what is missing, build everything with sanitizers and warnings as errors, run the tests
# make build : optimised build into build/ (executables in build/bin)
# make run   : build and start the app
BUILD_DIR ?= build
TEST_DIR  ?= build/test
JOBS      ?= $(shell nproc)

.PHONY: deps build test run bench clean

deps:
	@bash scripts/deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPINDLE_WERROR=ON -DPINDLE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPINDLE_SANITIZE=ON -DPINDLE_WERROR=ON -DPINDLE_BENCH=OFF >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/Pindle

bench: build
	@echo "benchmarks are in $(BUILD_DIR)/bin (bench_*)"

clean:
	rm -rf build
