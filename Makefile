# The two commands of the README: `make demo` and `make test`. Both set up
# missing dependencies first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build test test-asan test-tsan demo check-valgrind clean

deps:
	@bash scripts/setup-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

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
