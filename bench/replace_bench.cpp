// Throughput of find and replace (docx_replace_impl), in bytes of
// word/document.xml per second, on two shapes that must both stay linear:
// many ordinary paragraphs, and one paragraph of very many runs. The
// paragraphs come with find strings of three kinds: one whose letters
// stand in every paragraph, one made of letters rare in the document
// (most paragraphs can be passed over unread), and one found nowhere.
//
// "Write" runs the whole call: the document pass plus the package written
// to /dev/shm (the new main part deflated, the other parts copied).
// "Pass" measures the document pass alone: the record carries no package
// bytes, so the package step stops at once ("cannot re-open zip for
// rewrite") after the whole new document has been built, and nothing else
// is timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/replace_many.h"
#include "fennwick_docx.h"
#include "write/skeleton.h"

namespace {

std::string wrap(const std::string &body) {
  return std::string(fdx::kDocumentPrologue) + body + std::string(fdx::kDocumentClosing);
}

// 100,000 paragraphs of two formatted runs; one in ten holds "needle",
// split across its two runs.
std::string many_paragraphs() {
  std::string body;
  for (int i = 0; i < 100000; ++i) {
    const bool hit = i % 10 == 0;
    body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Lorem ipsum dolor ";
    body += hit ? "nee" : "sit";
    body += "</w:t></w:r><w:r><w:t xml:space=\"preserve\">";
    body += hit ? "dle" : "amt";
    body += " consectetur &amp; adipiscing elit</w:t></w:r></w:p>";
  }
  return wrap(body);
}

// 100,000 paragraphs of two formatted runs, as above, where one in ten
// holds "zephyrine" whole in its first run: a word of letters that the
// other paragraphs do not hold.
std::string rare_word_paragraphs() {
  std::string body;
  for (int i = 0; i < 100000; ++i) {
    body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Lorem ipsum dolor ";
    body += i % 10 == 0 ? "zephyrine" : "sit";
    body += "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> amet consectetur &amp; adipiscing elit</w:t></w:r></w:p>";
  }
  return wrap(body);
}

// One paragraph of `runs` runs; one run in ten holds "needle".
std::string one_paragraph(int runs) {
  std::string body = "<w:p>";
  for (int i = 0; i < runs; ++i) {
    body += "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">";
    body += i % 10 == 0 ? "needle " : "word ";
    body += "</w:t></w:r>";
  }
  return wrap(body + "</w:p>");
}

// One text element of a b and then `bytes` letters a, searched for 1,000
// a and a b: a naive matcher would compare a thousand bytes at every
// position. The leading b puts every byte of the find string in the
// paragraph, so the paragraph is searched and not passed over.
std::string repetitive_text(int bytes) {
  return wrap("<w:p><w:r><w:t>b" + std::string(static_cast<size_t>(bytes), 'a') + "</w:t></w:r></w:p>");
}

struct Fixture {
  std::string xml;
  char *zip = nullptr;
  size_t zip_len = 0;
  std::string in_path, out_path;

  explicit Fixture(std::string document) : xml(std::move(document)) {
    const std::string base = "/dev/shm/fdx-replace-bench-" + std::to_string(getpid());
    in_path = base + "-in.docx";
    out_path = base + "-out.docx";
    if (docx_zip_write_simple(in_path.c_str(), xml.data(), xml.size(), nullptr, 0) != 0 ||
        docx_read_file(in_path.c_str(), &zip, &zip_len) != 0) {
      std::fprintf(stderr, "bench setup: %s\n", docx_last_error());
      std::abort();
    }
  }
  ~Fixture() {
    std::free(zip);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
  }

  docx_doc record(bool with_package) {
    docx_doc d{};
    d.in_use = 1;
    d.doc_xml = xml.data();
    d.doc_xml_len = xml.size();
    d.zip_data = with_package ? zip : nullptr;
    d.zip_len = with_package ? zip_len : 0;
    return d;
  }
};

void run(benchmark::State &state, Fixture &f, bool with_package, const char *find = "needle") {
  docx_doc d = f.record(with_package);
  int count = -1;
  for (auto _ : state) {
    const int rc = docx_replace_impl(&d, find, "pin", f.out_path.c_str(), &count, 1, 0);
    if (with_package && rc != 0) state.SkipWithError(docx_last_error());
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.xml.size()));
  state.counters["doc_MB"] = static_cast<double>(f.xml.size()) / 1e6;
}

Fixture &paragraphs() {
  static Fixture f(many_paragraphs());
  return f;
}

Fixture &rare_word() {
  static Fixture f(rare_word_paragraphs());
  return f;
}

Fixture &runs(int n) {
  static Fixture f10k(one_paragraph(10000));
  static Fixture f50k(one_paragraph(50000));
  return n == 10000 ? f10k : f50k;
}

Fixture &repetitive(int bytes) {
  static Fixture f1m(repetitive_text(1 << 20));
  static Fixture f4m(repetitive_text(4 << 20));
  return bytes == (1 << 20) ? f1m : f4m;
}

void BM_Paragraphs100k_Pass(benchmark::State &s) { run(s, paragraphs(), false); }
void BM_Paragraphs100k_Write(benchmark::State &s) { run(s, paragraphs(), true); }
void BM_RareWordParagraphs100k_Pass(benchmark::State &s) { run(s, rare_word(), false, "zephyrine"); }
void BM_RareWordParagraphs100k_Write(benchmark::State &s) { run(s, rare_word(), true, "zephyrine"); }
void BM_AbsentWordParagraphs100k_Pass(benchmark::State &s) { run(s, rare_word(), false, "quixotic"); }
void BM_OneParagraphRuns_Pass(benchmark::State &s) { run(s, runs(static_cast<int>(s.range(0))), false); }
void BM_OneParagraphRuns_Write(benchmark::State &s) { run(s, runs(static_cast<int>(s.range(0))), true); }

void BM_LongFindString_Pass(benchmark::State &s) {
  static const std::string find = std::string(1000, 'a') + "b";
  run(s, repetitive(static_cast<int>(s.range(0))), false, find.c_str());
}

// docx_replace_many's work on the same documents: the find of the runs
// above alone, and beside 999 finds that the document does not hold (words
// of its own letters with an ending it never has, and placeholders), so
// that the pass is timed with a trie of 1,000 finds against the one pair.
const std::vector<std::string> &absent_finds() {
  static const std::vector<std::string> finds = [] {
    const char *stems[] = {"lorem", "ipsum", "dolor", "amet", "elit", "consectetur", "adipiscing", "sit"};
    std::vector<std::string> f;
    for (int i = 0; i < 999; ++i)
      f.push_back(i % 2 ? "{{field_" + std::to_string(i) + "}}" : stems[i % 8] + std::string("qx") + std::to_string(i));
    return f;
  }();
  return finds;
}

void run_finds(benchmark::State &state, Fixture &f, bool with_package, std::vector<const char *> finds,
               unsigned options) {
  docx_doc d = f.record(with_package);
  std::vector<const char *> reps(finds.size(), "x");
  reps[0] = "pin";
  std::vector<int> counts(finds.size());
  for (auto _ : state) {
    int total = -1;
    const int rc = fdx::replace_many(&d, finds.data(), reps.data(), finds.size(), f.out_path.c_str(), options,
                                     counts.data(), nullptr, &total);
    if (with_package && rc != 0) state.SkipWithError(docx_last_error());
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.xml.size()));
  state.counters["pairs"] = static_cast<double>(finds.size());
}

void run_many(benchmark::State &state, Fixture &f, bool with_package, const char *find, size_t pairs) {
  std::vector<const char *> finds{find};
  for (size_t i = 0; i + 1 < pairs; ++i) finds.push_back(absent_finds()[i].c_str());
  run_finds(state, f, with_package, finds, DOCX_REPLACE_MATCH_CASE);
}

void BM_ManyPairs_Paragraphs100k_Pass(benchmark::State &s) {
  run_many(s, paragraphs(), false, "needle", static_cast<size_t>(s.range(0)));
}
void BM_ManyPairs_RareWordParagraphs100k_Pass(benchmark::State &s) {
  run_many(s, rare_word(), false, "zephyrine", static_cast<size_t>(s.range(0)));
}
void BM_ManyPairs_Paragraphs100k_Write(benchmark::State &s) {
  run_many(s, paragraphs(), true, "needle", static_cast<size_t>(s.range(0)));
}

// The repetitive text of BM_LongFindString with its find among 999 others:
// the many-find search, like the single one, stays linear however far the
// text follows a find.
void BM_ManyPairs_LongFindString_Pass(benchmark::State &s) {
  static const std::string find = std::string(1000, 'a') + "b";
  run_many(s, repetitive(1 << 20), false, find.c_str(), static_cast<size_t>(s.range(0)));
}

// Finds of 1 to 1,000 letters a, whole words only, on the text of a b and
// letters a: every find stands at nearly every place, and every place is
// ruled out by the letter before it, once for all the finds there.
void BM_ManyPairs_NestedWholeWords_Pass(benchmark::State &s) {
  static const std::vector<std::string> nested = [] {
    std::vector<std::string> f;
    for (size_t n = 1000; n > 0; --n) f.push_back(std::string(n, 'a'));
    return f;
  }();
  std::vector<const char *> finds;
  for (const std::string &f : nested) finds.push_back(f.c_str());
  run_finds(s, repetitive(1 << 20), false, finds, DOCX_REPLACE_MATCH_CASE | DOCX_REPLACE_WHOLE_WORD);
}

BENCHMARK(BM_ManyPairs_NestedWholeWords_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyPairs_LongFindString_Pass)->Arg(2)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyPairs_Paragraphs100k_Pass)->Arg(1)->Arg(2)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyPairs_RareWordParagraphs100k_Pass)->Arg(1)->Arg(2)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyPairs_Paragraphs100k_Write)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Paragraphs100k_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paragraphs100k_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RareWordParagraphs100k_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RareWordParagraphs100k_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentWordParagraphs100k_Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneParagraphRuns_Pass)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneParagraphRuns_Write)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFindString_Pass)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
