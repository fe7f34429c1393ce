# make bench: the performance suite (bench/run) over the command of the
# current build, written to bench/RESULTS.md. BENCH_FLAGS passes options,
# e.g. BENCH_FLAGS=--quick (skips the large documents) or --peers. A full
# run also times the documents of unusual shape (bench/shapes) into their
# own section.
BENCH_FLAGS ?=

.PHONY: bench bench-quick bench-batch bench-merge

bench: build
	bench/run --build $(BUILD) $(BENCH_FLAGS)
	bench/shapes --build $(BUILD)

bench-quick: build
	bench/run --build $(BUILD) --quick $(BENCH_FLAGS)

# The batch command over the real-world corpus: scaling with --jobs and
# documents per second beside a shell loop and python-docx, into the "Many
# documents" section of bench/RESULTS.md.
bench-batch: build
	bench/batch --build $(BUILD)

# The merge that keeps each document whole: two copies of the large
# document against the codec floor, 200 small documents, and docxcompose
# side by side on real documents, into the "Whole merge" section of
# bench/RESULTS.md.
bench-merge: build
	bench/merge --build $(BUILD)
