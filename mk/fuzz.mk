# `make fuzz`: every libFuzzer target for FUZZ_SECONDS each (crash inputs
# kept under fuzz/crashes/). scripts/run-fuzzers.sh does the work.
FUZZ_SECONDS ?= 60

.PHONY: fuzz fuzz-clean

fuzz: deps-test
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzzers.sh

fuzz-clean:
	rm -rf build-fuzz
