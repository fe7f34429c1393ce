// The writer and the merge scale linearly with their input: the time per
// byte stays flat as the text grows, also for one long line full of
// emphasis markers, for tables of many rows and for text dense with
// escapes. A small document shows what a call costs beyond its text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fennwick_docx.h"

namespace {

std::string temp_path(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/fdx_bench_" + std::to_string(getpid()) + "_" + name;
}

std::string repeat(const std::string &unit, size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

void run_write(benchmark::State &state, const std::string &unit) {
  const std::string text = repeat(unit, static_cast<size_t>(state.range(0)));
  const std::string out = temp_path("write.docx");
  for (auto _ : state) {
    if (docx_write(text.c_str(), 0, out.c_str()) != 1) state.SkipWithError(docx_last_error());
  }
  unlink(out.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

// Ordinary documents: headings, emphasis, paragraphs and a table.
void BM_WriteMixedMarkdown(benchmark::State &state) {
  run_write(state, "# Heading\nSome **bold** and *italic* text with a & b.\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
}

// One long line dense with emphasis markers, closed and unclosed.
void BM_WriteMarkerHeavyLine(benchmark::State &state) { run_write(state, "***a** *b **c* 5*3 "); }

// One table of many rows.
void BM_WriteLongTable(benchmark::State &state) { run_write(state, "| cell one | cell two | three |\n"); }

// Text dense with characters that escaping replaces, in runs of every
// length around the sixteen bytes it classifies at a time.
void BM_WriteEscapeDense(benchmark::State &state) {
  run_write(state, "a<b Q&A \"q\" it's x>y *R&D* **T&Cs <5%** 12.5% > 3 & 'quoted' text\n");
}

// A small document written many times: what a call costs besides its
// text (package, temporary file, rename), as the command line pays once.
void BM_WriteSmallDocument(benchmark::State &state) {
  const std::string text = repeat("# Heading\nA paragraph with **bold** and *italic* words, a < b & c.\n", 20000);
  const std::string out = temp_path("small.docx");
  for (auto _ : state) {
    if (docx_write(text.c_str(), 0, out.c_str()) != 1) state.SkipWithError(docx_last_error());
  }
  unlink(out.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Many inputs merged in one call.
void BM_MergeManyInputs(benchmark::State &state) {
  const int inputs = static_cast<int>(state.range(0));
  const std::string in = temp_path("in.docx");
  if (docx_write(repeat("A paragraph of text.\n", 20000).c_str(), 1, in.c_str()) != 1) {
    state.SkipWithError(docx_last_error());
    return;
  }
  std::string list = "[";
  for (int i = 0; i < inputs; ++i) list += (i ? ",\"" : "\"") + in + "\"";
  list += "]";
  const std::string out = temp_path("merged.docx");
  for (auto _ : state) {
    if (docx_merge(list.c_str(), out.c_str()) != 1) state.SkipWithError(docx_last_error());
  }
  unlink(in.c_str());
  unlink(out.c_str());
  state.SetComplexityN(inputs);
}

}  // namespace

BENCHMARK(BM_WriteMixedMarkdown)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteMarkerHeavyLine)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteLongTable)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteEscapeDense)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteSmallDocument);
BENCHMARK(BM_MergeManyInputs)->RangeMultiplier(4)->Range(1, 64)->Complexity(benchmark::oN);
