# The two commands of the README: `make demo` and `make test`. Both set up
# missing dependencies first; a bare `make` lists the targets.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Sub-makes (the sanitizer targets, CMake's own Makefiles) would otherwise
# log every directory they enter and leave.
MAKEFLAGS += --no-print-directory

.DEFAULT_GOAL := help
.PHONY: help deps deps-test build build-demo test test-asan test-tsan demo check-valgrind clean

help:
	@echo 'fennwick-docx: make TARGET'
	@echo '  demo            build the library and the command, then walk through every operation'
	@echo '  test            build everything and run the whole test suite'
	@echo '  test-asan       the suite under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)'
	@echo '  test-tsan       the threaded tests under ThreadSanitizer (build-tsan/)'
	@echo '  check-valgrind  the unit tests under valgrind memcheck'
	@echo '  bench           whole-command timings into bench/RESULTS.md (bench-quick: without the largest)'
	@echo '  bench-batch     the batch command over the corpus: scaling and documents per second'
	@echo '  bench-merge     the whole merge against its floor, many documents, docxcompose side by side'
	@echo '  fuzz            every fuzz target for FUZZ_SECONDS (default 60) each'
	@echo '  deps            install what the demo needs (deps-test: what the tests need too)'
	@echo '  clean           remove the build folders'
	@echo 'Variables: BUILD=$(BUILD) JOBS=$(JOBS) CMAKE_FLAGS=...'

deps:
	@bash scripts/setup-deps.sh

deps-test:
	@bash scripts/setup-deps.sh --test

# Everything: library, command, tests and benchmarks.
build: deps-test
	cmake -S . -B $(BUILD) -DFDX_BUILD_TESTS=ON -DFDX_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Only the library and the command, which need neither GoogleTest nor
# Google Benchmark.
build-demo: deps
	cmake -S . -B $(BUILD) -DFDX_BUILD_TESTS=OFF -DFDX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target fennwick_docx fennwick-docx

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DFDX_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug"

# The threaded tests under ThreadSanitizer.
test-tsan:
	$(MAKE) build BUILD=build-tsan CMAKE_FLAGS="-DFDX_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo"
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $${TSAN_OPTIONS:-}" \
	  ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -R 'Thread|Concurren'

# Memcheck over the unit tests: any leak or invalid access fails.
check-valgrind: build
	for t in fdx_tests fdx_internal_tests; do \
	  valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
	    $(BUILD)/tests/$$t --gtest_brief=1 || exit 1; \
	done

clean:
	rm -rf build build-asan build-tsan

# Further targets (demo, fuzz, bench) live in mk/, one file each.
-include $(wildcard mk/*.mk)
