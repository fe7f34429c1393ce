// Many threads on the handle table and the readers at once, every result
// compared with what one thread alone gets. Sixteen threads for a few
// seconds in three roles:
//   workers        open a document, read it, replace into their own output
//                  and close it, again and again;
//   shared readers read and replace on one handle they all share;
//   fillers        open until the table is full, see the full-table
//                  message, then close everything they hold.
// Workers also fail on purpose with a path of their own and check that the
// message names that path, and that a text result stays theirs while the
// other threads produce results of their own. Built for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

#if defined(__SANITIZE_THREAD__)
// libzip converts entry times with mktime and localtime_r, which rebuild
// glibc's time-zone state under a lock internal to glibc that
// ThreadSanitizer cannot see; the reported race on that state is not one.
extern "C" const char *__tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDuration = std::chrono::milliseconds(2500);
constexpr int kWorkers = 8, kSharedReaders = 4, kFillers = 4;
constexpr const char *kFullTable = "too many open handles (max 64)";
constexpr const char *kFind = "World";
constexpr const char *kReplace = "Earth & <Moon>";

// What a single thread gets from one document.
struct Expected {
  std::string path;
  std::string open_error;  // left behind by a successful open
  std::string markdown, plain, tables, info;
  int count = -1;
  std::string replaced;  // word/document.xml of the replacement's output
};

std::string core_xml(const std::string &title) {
  return "<?xml version=\"1.0\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\"><dc:title>" +
         title + "</dc:title><dc:creator>Stress</dc:creator><dcterms:created>2024-05-06T07:08:09Z</dcterms:created>"
                 "</cp:coreProperties>";
}

// Three documents that differ in every result: styles, runs split inside
// the find string, tables, and one without core properties.
std::vector<Expected> make_documents(const fixture::TempDir &dir) {
  const std::string table =
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>World</w:t>"
      "</w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>x \"q\"</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  const std::string a = fixture::document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Greeting</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Wo</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
      "<w:r><w:t xml:space=\"preserve\"> again, World</w:t></w:r></w:p>" +
      table + "<w:sectPr/>");
  const std::string b = fixture::document_xml(
      "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>Small World &amp; more</w:t></w:r></w:p>" + table + table +
      "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr><w:r><w:t>WorldWorld</w:t></w:r></w:p>");
  const std::string c = fixture::document_xml("<w:p><w:r><w:t>No core, no match.</w:t></w:r></w:p>");
  std::vector<Expected> docs(3);
  docs[0].path = dir.file("a.docx");
  fixture::write_docx(docs[0].path, a, core_xml("Alpha &amp; Co"));
  docs[1].path = dir.file("b.docx");
  fixture::write_docx(docs[1].path, b, core_xml("Beta"));
  docs[2].path = dir.file("c.docx");
  fixture::write_docx(docs[2].path, c, "", false);
  return docs;
}

// Records failures from any thread; the main thread reports them.
class Failures {
 public:
  void add(std::string what) {
    std::lock_guard<std::mutex> lock(mu_);
    if (list_.size() < 20) list_.push_back(std::move(what));
    ++count_;
  }
  void report() const {
    for (const std::string &f : list_) ADD_FAILURE() << f;
    EXPECT_EQ(count_, 0) << "failures in total";
  }

 private:
  std::mutex mu_;
  std::vector<std::string> list_;
  int count_ = 0;
};

std::string str(const char *p) { return p ? p : "(null)"; }

std::string replaced_part(const std::string &path) {
  for (const fixture::Entry &e : fixture::read_zip(path))
    if (e.name == "word/document.xml") return e.data;
  return "(no word/document.xml)";
}

// Reads every result of an open handle and compares it with `want`; the
// replacement goes to `out`. Returns the first difference, or "".
std::string read_and_compare(int h, const Expected &want, const std::string &out) {
  const char *md = docx_content(h, 0);
  if (str(md) != want.markdown) return "markdown differs: " + str(md);
  // The result stays this thread's while other threads make their own.
  std::this_thread::yield();
  if (str(md) != want.markdown) return "markdown changed under another thread";
  if (str(docx_content(h, 1)) != want.plain) return "plain text differs";
  if (str(docx_tables(h)) != want.tables) return "tables differ: " + str(docx_tables(h));
  if (str(docx_info(h)) != want.info) return "info differs: " + str(docx_info(h));
  const int n = docx_text_replace(h, kFind, kReplace, out.c_str());
  if (n != want.count) return "replacement count " + std::to_string(n) + ": " + docx_last_error();
  if (replaced_part(out) != want.replaced) return "replaced document differs";
  return {};
}

Expected single_threaded(Expected doc, const std::string &out) {
  const int h = docx_open(doc.path.c_str());
  EXPECT_GE(h, 0) << docx_last_error();
  doc.open_error = docx_last_error();
  doc.markdown = str(docx_content(h, 0));
  doc.plain = str(docx_content(h, 1));
  doc.tables = str(docx_tables(h));
  doc.info = str(docx_info(h));
  doc.count = docx_text_replace(h, kFind, kReplace, out.c_str());
  EXPECT_GE(doc.count, 0) << docx_last_error();
  doc.replaced = doc.count >= 0 ? replaced_part(out) : "";
  docx_close(h);
  return doc;
}

TEST(ThreadStress, MixedWorkloadMatchesSingleThreaded) {
  fixture::TempDir dir;
  std::vector<Expected> docs = make_documents(dir);
  for (Expected &d : docs) d = single_threaded(d, dir.file("baseline.docx"));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(docs[2].open_error, "missing part in DOCX: docProps/core.xml");

  const int shared = docx_open(docs[0].path.c_str());
  ASSERT_GE(shared, 0);
  Failures failures;
  std::atomic<int> full_seen{0}, worker_rounds{0}, shared_rounds{0};
  const Clock::time_point deadline = Clock::now() + kDuration;
  std::vector<std::thread> threads;

  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      const std::string out = dir.file("worker-" + std::to_string(w) + ".docx");
      const std::string missing = dir.file("missing-" + std::to_string(w) + ".docx");
      const std::string missing_error = "cannot open file: " + missing + " (No such file or directory)";
      int rounds = 0;
      try {
        while (Clock::now() < deadline) {
          const Expected &want = docs[static_cast<size_t>(w + rounds) % docs.size()];
          const int h = docx_open(want.path.c_str());
          if (h < 0) {
            if (str(docx_last_error()) != kFullTable) failures.add("worker open: " + str(docx_last_error()));
            std::this_thread::yield();
            continue;
          }
          if (str(docx_last_error()) != want.open_error) failures.add("open left: " + str(docx_last_error()));
          const std::string diff = read_and_compare(h, want, out);
          if (!diff.empty()) failures.add(want.path + ": " + diff);
          docx_close(h);
          if (docx_open(missing.c_str()) != -1 || str(docx_last_error()) != missing_error)
            failures.add("own error text became: " + str(docx_last_error()));
          ++rounds;
        }
      } catch (const std::exception &e) {
        failures.add(std::string("worker: ") + e.what());
      }
      if (rounds == 0) failures.add("a worker never got a handle");
      worker_rounds += rounds;
    });
  }
  for (int r = 0; r < kSharedReaders; ++r) {
    threads.emplace_back([&, r] {
      const std::string out = dir.file("shared-" + std::to_string(r) + ".docx");
      try {
        while (Clock::now() < deadline) {
          const std::string diff = read_and_compare(shared, docs[0], out);
          if (!diff.empty()) failures.add("shared handle: " + diff);
          ++shared_rounds;
        }
      } catch (const std::exception &e) {
        failures.add(std::string("shared reader: ") + e.what());
      }
    });
  }
  for (int f = 0; f < kFillers; ++f) {
    threads.emplace_back([&] {
      std::vector<int> held;
      while (Clock::now() < deadline) {
        int h;
        while ((h = docx_open(docs[1].path.c_str())) >= 0) held.push_back(h);
        if (str(docx_last_error()) == kFullTable) ++full_seen;
        else failures.add("filler open: " + str(docx_last_error()));
        for (int k : held) docx_close(k);
        held.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (std::thread &t : threads) t.join();
  docx_close(shared);

  std::printf("stress: %d worker rounds, %d shared-handle rounds, table full %d times\n", worker_rounds.load(),
              shared_rounds.load(), full_seen.load());
  failures.report();
  EXPECT_GT(full_seen.load(), 0);
  // Every slot is free again: the table fills with exactly 64 handles.
  std::vector<int> all;
  for (int h; (h = docx_open(docs[2].path.c_str())) >= 0;) all.push_back(h);
  EXPECT_EQ(all.size(), static_cast<size_t>(MAX_DOCS));
  EXPECT_STREQ(docx_last_error(), kFullTable);
  for (int h : all) docx_close(h);
}

}  // namespace
